// The utility's behaviour through its real dialog: the start-up read
// sequence and the voltage poll, the Set buttons, Load Default, Save and
// the slider mirror. The simulated board answers on the far end of COM5,
// listed as the adapter, and logs every request it gets.
//
//   utility_behaviour_test [--shots=UNIX_DIR] [gtest options]
#include "AdapterRegistry.h"
#include "BoardSim.h"
#include "RigPorts.h"
#include "UtilityDriver.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace udrv;
using sim::Setting;

// Control IDs of the utility's dialog. After start-up the status line shows "DLL ver:1.4.", and
// several tests check that text to prove that reads, Load Default and the slider keys leave the
// status line alone.
constexpr int kStatusLine = 1000;
constexpr int kBrightnessSlider = 1007;
constexpr int kVolumeSlider = 1009;
constexpr int kBrightnessField = 1008;
constexpr int kVolumeField = 1010;
constexpr int kVoltageField = 1005;
constexpr int kLoadDefaultButton = 1028;
constexpr int kSaveButton = 1015;
// The number of reads in the start-up sequence. It sizes kSequence, kFieldOfStep and each
// ValueSet, and it is the count of Setting values a test walks when it seeds the board with
// static_cast<Setting>(i).
constexpr int kSteps = 13;

// The read sequence, step by step: the request the board gets and the
// field that shows its answer. The steps read the settings in sim::Setting
// order, so step i shows Setting(i).
const char* const kSequence[kSteps] = {
    "read mcu",   "read hw",           "read dtp",     "read bl",    "read supply",
    "read backlight-mode", "read brightness", "read volume", "read control-mode",
    "read video", "read mute",         "read backlight-state", "read offset",
};
// Runs parallel to kSequence, so step i's answer appears in control kFieldOfStep[i]. For example,
// step 4, "read supply", shows in 1005 (kVoltageField), and step 6, "read brightness", shows in
// 1008 (kBrightnessField).
const int kFieldOfStep[kSteps] = {1001, 1002, 1003, 1004, 1005, 1006, 1008, 1010, 1025, 1016, 1017, 1018, 1029};

// The lists and what they show until the user picks another item.
struct ListStart {
    // The list's control ID. Each of the six is also the control of a list entry in kSetButtons.
    int id;
    // The CB_GETCURSEL index expected until the user picks another item.
    int selection;
};
// ExpectListsAsStarted compares each list against these indexes. A read that moved a list's
// selection would fail there.
const ListStart kListStarts[] = {{1011, 0}, {1026, 1}, {1019, 4}, {1021, 0}, {1023, 1}, {1030, 2}};

// Ties a setting to its Set button, the list or slider it reads, the field its read-back fills and
// the two status texts. ButtonOf finds the entry for a setting.
struct SetButton {
    Setting setting;
    int button;
    int control;  // its list or slider
    int field;    // the read-back field
    // The exact status-line text after the board accepts. On refusal the status line shows
    // `failure` instead.
    const char* success;
    const char* failure;
};
// Eight buttons. Only the brightness and volume entries use a slider (1007 and 1009, as IsSlider
// tells); the other six use the lists of kListStarts.
const SetButton kSetButtons[] = {
    {Setting::BacklightMode, 1012, 1011, 1006, "Set backlight mode success.", "Set backlight mode failed!!!"},
    {Setting::PanelBrightness, 1013, 1007, 1008, "Set Brightness success.", "Set Brightness failed!!!"},
    {Setting::AudioVolume, 1014, 1009, 1010, "Set Volume success.", "Set Volume failed!!!"},
    {Setting::VideoInputSource, 1020, 1019, 1016, "Set Video Input Source success.",
     "Set Video Input Source failed!!!"},
    {Setting::MuteState, 1022, 1021, 1017, "Set Mute State success.", "Set Mute State failed!!!"},
    {Setting::BacklightState, 1024, 1023, 1018, "Set Backlight State success.", "Set Backlight State failed!!!"},
    {Setting::ControlMode, 1027, 1026, 1025, "Set Control Mode success.", "Set Control Mode failed!!!"},
    {Setting::BacklightOffset, 1031, 1030, 1029, "Set Backlight Offset success.",
     "Set Backlight Offset failed!!!"},
};

// Linear search over kSetButtons. A setting with no Set button, such as SupplyVoltage, throws
// logic_error instead of returning an entry.
const SetButton& ButtonOf(Setting setting) {
    for (const SetButton& b : kSetButtons)
        if (b.setting == setting) return b;
    throw std::logic_error("no Set button");
}

// Gives each received frame the name used in kSequence and in the expected lists. The checks run
// in order: any identity-group frame is "identity", whatever its type. System-group writes of the
// load-default or flash-update command get their own names. Everything else is "read " or "write "
// plus the setting name, or "?" when FindSetting knows no setting for the group and command.
std::string NameOf(const sim::ReceivedFrame& f) {
    if (f.group == sim::kGroupIdentity) return "identity";
    if (f.group == sim::kGroupSystem && f.type == sim::kTypeWrite && f.command == sim::kCommandLoadDefault)
        return "load-default";
    if (f.group == sim::kGroupSystem && f.type == sim::kTypeWrite && f.command == sim::kCommandFlashUpdate)
        return "flash-update";
    const sim::SettingInfo* info = sim::FindSetting(f.group, f.command);
    return std::string(f.type == sim::kTypeRead ? "read " : "write ") + (info ? info->name : "?");
}

// A poll is recognised only by being a supply read. Step 4 of the sequence is also a supply read,
// so WithoutPolls is only applied to frames taken after the sequence has ended.
bool IsPoll(const sim::ReceivedFrame& f) { return NameOf(f) == "read supply"; }

// Turns frames into names, so whole request lists compare with EXPECT_EQ and print readably in
// failure messages.
std::vector<std::string> Names(const std::vector<sim::ReceivedFrame>& frames) {
    std::vector<std::string> names;
    for (const sim::ReceivedFrame& f : frames) names.push_back(NameOf(f));
    return names;
}

// The requests after the connect handshake.
std::vector<sim::ReceivedFrame> WithoutHandshake(const std::vector<sim::ReceivedFrame>& frames) {
    // Every identity frame is dropped, not just the first, so frames[0] of the result is the
    // sequence's "read mcu".
    std::vector<sim::ReceivedFrame> kept;
    for (const sim::ReceivedFrame& f : frames)
        if (NameOf(f) != "identity") kept.push_back(f);
    return kept;
}

// What a user action sent: everything but the handshake and the poll.
std::vector<sim::ReceivedFrame> WithoutPolls(const std::vector<sim::ReceivedFrame>& frames) {
    // Leaves only what a button press sent: the write and any read-back.
    std::vector<sim::ReceivedFrame> kept;
    for (const sim::ReceivedFrame& f : WithoutHandshake(frames))
        if (!IsPoll(f)) kept.push_back(f);
    return kept;
}

using sim::Hex;

// Builds the wire bytes a Set button's write is expected to send. The value is narrowed to
// uint8_t, so a negative backlight offset wraps: -2 goes out as the byte 254.
sim::Bytes WriteFrame(Setting setting, int value) {
    const sim::SettingInfo& info = sim::Info(setting);
    return sim::MakeFrame(info.group, sim::kTypeWrite, info.command, {static_cast<uint8_t>(value)});
}

// Decides whether ChooseAndPress and ChoiceOf talk trackbar or combo-box messages to a control.
bool IsSlider(int control) { return control == kBrightnessSlider || control == kVolumeSlider; }

// Each test gets a fresh simulated board and adapter scope, and each test runs the utility as its
// own process.
class UtilityBehaviour : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears every listed adapter first, so the only one the utility can find is the one
        // StartConnected adds. A failed ASSERT here skips the test body.
        ASSERT_TRUE(rig::RemoveAllAdapters());
        // The board listens on the simulator end of the COM5 pair; LastError explains a failed
        // start.
        ASSERT_TRUE(m_board.Start(rig::kCom5.simulatorPath)) << m_board.LastError();
    }

    // Lists the adapter, starts the utility and waits for its dialog.
    HWND StartConnected(RunningUtility& utility) {
        // Lists one adapter, named "1", with the Prolific description and the COM5 library. Any
        // failure returns nullptr, so callers' ASSERT_NE(dialog, nullptr) stops the test.
        if (!m_adapters.Add("1", rig::kProlificDescription, rig::kCom5.libraryName)) return nullptr;
        if (!utility.Start()) return nullptr;
        // Returns the main dialog once a window with this title appears, or nullptr if none does.
        return utility.WaitForDialog("Quorvel_Utility");
    }

    // The handshake, the 13 reads and the first poll have reached the board:
    // the sequence has written all its fields.
    bool WaitForSequenceEnd(DWORD timeoutMs = 10000) { return m_board.WaitForFrames(1 + kSteps + 1, timeoutMs); }

    // A poll received after `timeMs`: the dialog is back in its message
    // loop, so a handler that ran before has returned.
    bool WaitForPollAfter(double timeMs, DWORD timeoutMs = 3000) {
        // Rescans every frame the board has logged, every 10 ms. The comparison is strict, so a
        // poll stamped exactly at `timeMs` does not count. The timeout uses GetTickCount64, while
        // `timeMs` is on the BoardSim::NowMs clock that frames are stamped with.
        const ULONGLONG start = GetTickCount64();
        while (GetTickCount64() - start < timeoutMs) {
            for (const sim::ReceivedFrame& f : m_board.Frames())
                if (IsPoll(f) && f.timeMs > timeMs) return true;
            Sleep(10);
        }
        return false;
    }

    // Escape is posted to the status line, a child of the dialog. The exit code starts as 1234, so
    // a WaitForExit that never fills it in fails the check for 0.
    void Close(RunningUtility& utility, HWND dialog) {
        PostMessageW(GetDlgItem(dialog, kStatusLine), WM_KEYDOWN, VK_ESCAPE, 0);
        DWORD code = 1234;
        EXPECT_TRUE(utility.WaitForExit(&code)) << "still running";
        EXPECT_EQ(code, 0u);
    }

    // Reads each list's selection and compares it with kListStarts.
    void ExpectListsAsStarted(HWND dialog) {
        for (const ListStart& list : kListStarts)
            EXPECT_EQ(SendMessageW(GetDlgItem(dialog, list.id), CB_GETCURSEL, 0, 0), list.selection)
                << "list " << list.id << ": reads never touch the lists";
    }

    // Picks `choice` (an index, or a slider position) in the button's
    // control and presses the button.
    static void ChooseAndPress(HWND dialog, const SetButton& b, int choice) {
        // Neither TBM_SETPOS nor CB_SETCURSEL notifies the dialog, so the button handler must read
        // the control's state itself when the click arrives.
        HWND control = GetDlgItem(dialog, b.control);
        if (IsSlider(b.control))
            SendMessageW(control, TBM_SETPOS, TRUE, choice);
        else
            SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(choice), 0);
        // The press happens after the control is set, so the handler sees the new choice.
        Click(GetDlgItem(dialog, b.button));
    }

    // Returns a slider position, a list index, or CB_ERR (-1) when a list has no selection. Tests
    // use it to check that the control still holds the user's choice after a Set.
    static int ChoiceOf(HWND dialog, const SetButton& b) {
        HWND control = GetDlgItem(dialog, b.control);
        return static_cast<int>(SendMessageW(control, IsSlider(b.control) ? TBM_GETPOS : CB_GETCURSEL, 0, 0));
    }

    // The simulated board: it answers requests, holds the setting values, logs each received frame
    // with a timestamp and applies injected faults.
    sim::BoardSim m_board;
    // Holds the adapter entry that StartConnected adds.
    rig::AdapterScope m_adapters;
};

// Each value set is one run of the utility; every field is checked.
TEST_F(UtilityBehaviour, ReadSequenceShowsEachValueAsItsText) {
    // One run's board values, the text each field must show for them, and the slider positions
    // they must produce.
    struct ValueSet {
        const char* name;
        // Supply is in 10 mV and shown to one decimal: 1200 gives "12.0 V", 508 gives "5.1 V",
        // 1234 gives "12.3 V" and 65535 gives "655.4 V".
        int values[kSteps];       // the board's, in sim::Setting order (supply in 10 mV)
        const char* texts[kSteps];
        // The expected slider position stays within 0..10. Brightness 15 and volume 255 put their
        // sliders at 10, while the fields show "15" and "255".
        int brightnessSlider;
        int volumeSlider;
    };
    // The hardware value shows as the character 'A' plus the value: 0 is "A", 25 is "Z", 26 is
    // "[". 191 reaches character code 0 and shows as an empty text. The MCU value shows at least
    // two digits: 7 is "QV47_R07", 0 is "QV47_R00". Offsets -2..2 show as numbers; -3 and 3 show
    // "Undefined".
    const ValueSet sets[] = {
        {"first of each range",
         {7, 0, 3, 2, 1200, 0, 7, 0, 0, 1, 0, 0, -2},
         {"QV47_R07", "A", "3", "2", "12.0 V", "Manual", "7", "0", "Dual", "CVBS1", "Unmute", "Disable", "-2"},
         7, 0},
        {"last of each range",
         {123, 1, 255, 0, 508, 1, 10, 10, 2, 5, 1, 1, 2},
         {"QV47_R123", "B", "255", "0", "5.1 V", "Auto", "10", "10", "Manual", "LVDS", "Mute", "Enable", "2"},
         10, 10},
        {"just past each range",
         {0, 25, 0, 255, 0, 2, 15, 255, 3, 0, 2, 2, 3},
         {"QV47_R00", "Z", "0", "255", "0.0 V", "Undefined", "15", "255", "Undefined", "Undefined", "Undefined",
          "Undefined", "Undefined"},
         10, 10},
        {"below the offset's range",
         {99, 26, 10, 9, 1234, 255, 1, 9, 1, 3, 255, 255, -3},
         {"QV47_R99", "[", "10", "9", "12.3 V", "Undefined", "1", "9", "Auto", "CVBS3", "Undefined", "Undefined",
          "Undefined"},
         1, 9},
        {"character code 0",
         {255, 191, 1, 1, 65535, 1, 0, 5, 255, 6, 0, 1, -1},
         {"QV47_R255", "", "1", "1", "655.4 V", "Auto", "0", "5", "Undefined", "Undefined", "Unmute", "Enable",
          "-1"},
         0, 5},
    };
    // Each set starts a new utility process, so each start-up sequence reads that set's values.
    for (const ValueSet& set : sets) {
        SCOPED_TRACE(set.name);
        // Values are seeded before the utility starts, so the sequence reads them. The cast relies
        // on step i reading Setting(i).
        for (int i = 0; i < kSteps; ++i) m_board.SetValue(static_cast<Setting>(i), set.values[i]);
        // Drops the previous run's frames, so this run's handshake and reads start the log.
        m_board.ClearFrames();
        RunningUtility utility;
        HWND dialog = StartConnected(utility);
        ASSERT_NE(dialog, nullptr);
        // An ASSERT failure ends the whole test, so the later sets do not run.
        ASSERT_TRUE(WaitForSequenceEnd());

        // Only the first kSteps names are checked; whatever follows is the poll.
        const std::vector<std::string> reads = Names(WithoutHandshake(m_board.Frames()));
        EXPECT_EQ(std::vector<std::string>(reads.begin(), reads.begin() + kSteps),
                  std::vector<std::string>(kSequence, kSequence + kSteps));
        for (int i = 0; i < kSteps; ++i)
            EXPECT_EQ(Text(GetDlgItem(dialog, kFieldOfStep[i])), set.texts[i]) << kSequence[i];
        // Brightness and volume are also mirrored into their sliders.
        EXPECT_EQ(SendMessageW(GetDlgItem(dialog, kBrightnessSlider), TBM_GETPOS, 0, 0), set.brightnessSlider);
        EXPECT_EQ(SendMessageW(GetDlgItem(dialog, kVolumeSlider), TBM_GETPOS, 0, 0), set.volumeSlider);
        // Reads fill fields only; the lists keep their starting selections.
        ExpectListsAsStarted(dialog);
        EXPECT_EQ(Text(GetDlgItem(dialog, kStatusLine)), "DLL ver:1.4.") << "reads leave the status line";
        // The utility is closed so the next set runs in a fresh process.
        Close(utility, dialog);
    }
}

TEST_F(UtilityBehaviour, ReadsInStepOrderThenPollsTheLiveVoltage) {
    // Supply 1210 is chosen so the voltage field can show "12.1 V".
    const int values[kSteps] = {12, 2, 4, 3, 1210, 0, 6, 3, 1, 2, 1, 0, 1};
    for (int i = 0; i < kSteps; ++i) m_board.SetValue(static_cast<Setting>(i), values[i]);
    RunningUtility utility;
    HWND dialog = StartConnected(utility);
    ASSERT_NE(dialog, nullptr);
    // The handshake, 13 reads, the first poll and three more polls give three poll-to-poll gaps to
    // time.
    ASSERT_TRUE(m_board.WaitForFrames(1 + kSteps + 4, 10000));

    const std::vector<sim::ReceivedFrame> frames = WithoutHandshake(m_board.Frames());
    std::vector<std::string> expected(kSequence, kSequence + kSteps);
    // Padding with "read supply" requires every frame after the sequence to be a poll.
    expected.resize(frames.size(), "read supply");
    EXPECT_EQ(Names(frames), expected);
    // frames[0] is "read mcu". Gaps with i below kSteps lie inside the sequence, i == kSteps is
    // the first poll, and later gaps are poll to poll.
    for (size_t i = 1; i < frames.size(); ++i) {
        const double gap = frames[i].timeMs - frames[i - 1].timeMs;
        SCOPED_TRACE(NameOf(frames[i]) + " #" + std::to_string(i) + ", " + std::to_string(gap) + " ms after the read before");
        if (i < kSteps) {
            EXPECT_GE(gap, 50);  // 100 ms between two reads of the sequence
            EXPECT_LE(gap, 600);
        } else if (i == kSteps) {
            EXPECT_LE(gap, 400);  // the poll begins at once
        } else {
            EXPECT_GE(gap, 300);  // then every 500 ms
            EXPECT_LE(gap, 1200);
        }
    }
    HWND voltage = GetDlgItem(dialog, kVoltageField);
    EXPECT_EQ(Text(voltage), "12.1 V");
    // Screenshot of the filled dialog; the --shots option names where shots go.
    Screenshot(dialog, "main-dialog-values");

    // Changing the board's value while the utility runs: 987 is 9.87 V, shown as "9.9 V", within
    // 2500 ms, which covers several poll intervals.
    m_board.SetValue(Setting::SupplyVoltage, 987);
    EXPECT_TRUE(WaitForText(voltage, "9.9 V", 2500)) << "the poll shows the new voltage; shows " << Text(voltage);
    Close(utility, dialog);
}

// The sequence and the poll run on behind a modal box of the dialog.
TEST_F(UtilityBehaviour, SequenceAndPollGoOnBehindTheAboutBox) {
    RunningUtility utility;
    HWND dialog = StartConnected(utility);
    ASSERT_NE(dialog, nullptr);
    // kAboutCommand through WM_SYSCOMMAND opens the modal About box, while the sequence is still
    // running.
    PostMessageW(dialog, WM_SYSCOMMAND, kAboutCommand, 0);
    HWND about = utility.WaitForDialog("About Quorvel_Utility");
    ASSERT_NE(about, nullptr);
    // Fewer than handshake plus 13 frames means the box opened before the sequence finished, so
    // the rest of the sequence must run behind it.
    EXPECT_LT(m_board.Frames().size(), static_cast<size_t>(1 + kSteps)) << "the box opened after the sequence";

    // The rest of the sequence and three polls arrive while the modal box is still up.
    ASSERT_TRUE(m_board.WaitForFrames(1 + kSteps + 3, 10000));
    EXPECT_TRUE(IsWindowVisible(about)) << "the box is still open";
    std::vector<std::string> expected(kSequence, kSequence + kSteps);
    const std::vector<std::string> names = Names(WithoutHandshake(m_board.Frames()));
    expected.resize(names.size(), "read supply");
    EXPECT_EQ(names, expected);
    // The offset step is the last of the sequence, so a filled offset field shows that every step
    // ran behind the box.
    EXPECT_EQ(Text(GetDlgItem(dialog, kFieldOfStep[kSteps - 1])), "0") << "the last field is filled";

    PostMessageW(about, WM_COMMAND, IDOK, 0);
    // WaitFor repeats the lambda until it returns a non-null window; here that happens once the
    // box is destroyed.
    EXPECT_TRUE(WaitFor([&]() -> HWND { return IsWindow(about) ? nullptr : dialog; }, 10000));
    Close(utility, dialog);
}

// Connecting failed: the sequence starts once the failure box is dismissed
// and fills every field with "?", 100 ms apart; the poll goes on writing
// "?" every 500 ms.
TEST_F(UtilityBehaviour, BoardAbsentEveryFieldShowsQuestionMarkAndThePollGoesOn) {
    // No adapter is added in this test, so connecting fails.
    RunningUtility utility;
    ASSERT_TRUE(utility.Start());
    // The failure box has the dialog's title and the failure text.
    HWND box = utility.WaitForDialog("Quorvel_Utility", "Connect to device failed!!!");
    ASSERT_NE(box, nullptr);
    // The main dialog already exists behind the failure box.
    HWND dialog = utility.MainDialog();
    ASSERT_NE(dialog, nullptr);
    HWND fields[kSteps];
    for (int i = 0; i < kSteps; ++i) {
        fields[i] = GetDlgItem(dialog, kFieldOfStep[i]);
        // Every field is still empty while the failure box is open.
        EXPECT_EQ(Text(fields[i]), "") << kSequence[i] << ": nothing is read while the box is open";
    }

    // Dismissing the box lets the sequence start.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    // A zero entry marks a field whose "?" has not been seen yet.
    double filledAt[kSteps] = {};
    int filled = 0;
    const double start = sim::BoardSim::NowMs();
    // Samples all fields every 5 ms for up to 15 s and records when each first shows "?". That is
    // precise enough to time the 100 ms steps.
    while (filled < kSteps && sim::BoardSim::NowMs() - start < 15000) {
        for (int i = 0; i < kSteps; ++i)
            if (filledAt[i] == 0 && Text(fields[i]) == "?") {
                filledAt[i] = sim::BoardSim::NowMs();
                ++filled;
            }
        Sleep(5);
    }
    for (int i = 0; i < kSteps; ++i) {
        SCOPED_TRACE(kSequence[i]);
        // ASSERT: a field that never showed "?" would make the gap below meaningless.
        ASSERT_NE(filledAt[i], 0) << "never showed ?";
        if (i == 0) continue;
        const double gap = filledAt[i] - filledAt[i - 1];
        EXPECT_GE(gap, 50) << "after the field before";
        EXPECT_LE(gap, 600) << "after the field before";
    }
    // With nothing read, the sliders keep their starting positions, 8 and 5.
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, kBrightnessSlider), TBM_GETPOS, 0, 0), 8);
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, kVolumeSlider), TBM_GETPOS, 0, 0), 5);

    // A marker in the voltage field is overwritten by each poll.
    HWND voltage = GetDlgItem(dialog, kVoltageField);
    // The marker is written twice, and each time the poll must replace it with "?". The two
    // replacements, taken as consecutive polls, should be about 500 ms apart.
    double rewrittenAt[2] = {};
    for (double& at : rewrittenAt) {
        SetText(voltage, "marker");
        ASSERT_TRUE(WaitForText(voltage, "?", 2000)) << "the poll did not write ?";
        at = sim::BoardSim::NowMs();
    }
    EXPECT_GE(rewrittenAt[1] - rewrittenAt[0], 300);
    EXPECT_LE(rewrittenAt[1] - rewrittenAt[0], 1200);
    // Without a listed adapter no frame reaches the board at all.
    EXPECT_TRUE(m_board.Frames().empty()) << "no port: nothing reaches the board";
    Close(utility, dialog);
}

// Connected, but the board answers no read: each read waits out its
// 1000 ms, and every field ends with "?". The timer is stopped before each
// read and armed after it, so a full interval follows the wait: about
// 1100 ms between reads of the sequence, 1500 ms between polls. A timer
// left running, or armed before the read, has expired by the time the read
// returns and gives about 1000 ms.
TEST_F(UtilityBehaviour, BoardSilentEachReadWaitsItsSecondAndShowsQuestionMark) {
    // Silent faults on read requests of the system and display groups, so the reads go unanswered.
    // The connect handshake still gets through, since StartConnected must find the dialog.
    m_board.AddFault(sim::Fault::Silent(), -1, sim::Match::Request(sim::kGroupSystem, sim::kTypeRead, -1));
    m_board.AddFault(sim::Fault::Silent(), -1, sim::Match::Request(sim::kGroupDisplay, sim::kTypeRead, -1));
    RunningUtility utility;
    HWND dialog = StartConnected(utility);
    ASSERT_NE(dialog, nullptr);
    // Allows 45 s: 13 reads of about 1100 ms each is about 14.3 s, plus two polls.
    ASSERT_TRUE(m_board.WaitForFrames(1 + kSteps + 2, 45000));

    const std::vector<sim::ReceivedFrame> frames = WithoutHandshake(m_board.Frames());
    std::vector<std::string> expected(kSequence, kSequence + kSteps);
    expected.resize(frames.size(), "read supply");
    EXPECT_EQ(Names(frames), expected);
    for (size_t i = 1; i < frames.size(); ++i) {
        const double gap = frames[i].timeMs - frames[i - 1].timeMs;
        SCOPED_TRACE(NameOf(frames[i]) + " #" + std::to_string(i) + ", " + std::to_string(gap) + " ms after the read before");
        if (i < kSteps) {
            // 1000 ms wait plus the 100 ms step gives about 1100; 1050 allows for jitter.
            EXPECT_GE(gap, 1050);  // the 1000 ms wait, then 100 ms
            EXPECT_LE(gap, 2500);
        } else if (i == kSteps) {
            // The last read's 1000 ms wait, then the poll at once, gives about 1000.
            EXPECT_GE(gap, 900);  // the 1000 ms wait, then the poll at once
            EXPECT_LE(gap, 2500);
        } else {
            // 1000 ms wait plus the 500 ms interval gives about 1500.
            EXPECT_GE(gap, 1300);  // the 1000 ms wait, then 500 ms
            EXPECT_LE(gap, 3000);
        }
    }
    // The first to the thirteenth read spans 12 gaps of at least 1000 ms each.
    EXPECT_GE(frames[kSteps - 1].timeMs - frames[0].timeMs, 12 * 1000) << "13 waits of 1000 ms, 12 gaps";
    for (int i = 0; i < kSteps; ++i) EXPECT_EQ(Text(GetDlgItem(dialog, kFieldOfStep[i])), "?") << kSequence[i];
    // Unanswered reads leave the sliders at their starting 8 and 5.
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, kBrightnessSlider), TBM_GETPOS, 0, 0), 8);
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, kVolumeSlider), TBM_GETPOS, 0, 0), 5);
    Close(utility, dialog);
}

// Every item of every list and both ends of each slider: the value mapped
// from the control goes to the board, the success text shows, and the
// setting is read back into its field.
TEST_F(UtilityBehaviour, SetButtonsSendTheMappedValueAndReadItBack) {
    // One choice in a control, the value that must reach the board, and the read-back text.
    struct Case {
        Setting setting;
        int choice;  // list index or slider position
        int sent;
        const char* shown;
    };
    // The mapping from index to value differs per list: video index 0..4 sends 1..5, control mode
    // index 0..1 sends 1..2, and offset index 0..4 sends -2..2 (index minus 2). The other lists
    // and the sliders send the index or position unchanged.
    const Case cases[] = {
        {Setting::BacklightMode, 0, 0, "Manual"},      {Setting::BacklightMode, 1, 1, "Auto"},
        {Setting::PanelBrightness, 0, 0, "0"},         {Setting::PanelBrightness, 10, 10, "10"},
        {Setting::AudioVolume, 10, 10, "10"},          {Setting::AudioVolume, 0, 0, "0"},
        {Setting::VideoInputSource, 0, 1, "CVBS1"},    {Setting::VideoInputSource, 1, 2, "CVBS2"},
        {Setting::VideoInputSource, 2, 3, "CVBS3"},    {Setting::VideoInputSource, 3, 4, "CVBS4"},
        {Setting::VideoInputSource, 4, 5, "LVDS"},     {Setting::MuteState, 1, 1, "Mute"},
        {Setting::MuteState, 0, 0, "Unmute"},          {Setting::BacklightState, 0, 0, "Disable"},
        {Setting::BacklightState, 1, 1, "Enable"},     {Setting::ControlMode, 0, 1, "Auto"},
        {Setting::ControlMode, 1, 2, "Manual"},        {Setting::BacklightOffset, 0, -2, "-2"},
        {Setting::BacklightOffset, 1, -1, "-1"},       {Setting::BacklightOffset, 3, 1, "1"},
        {Setting::BacklightOffset, 4, 2, "2"},         {Setting::BacklightOffset, 2, 0, "0"},
    };
    // One utility run serves every case; each case starts from the previous case's state.
    RunningUtility utility;
    HWND dialog = StartConnected(utility);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitForSequenceEnd());
    // The status line is where the success or failure text appears.
    HWND status = GetDlgItem(dialog, kStatusLine);

    for (const Case& c : cases) {
        const SetButton& b = ButtonOf(c.setting);
        SCOPED_TRACE(std::string(sim::Info(c.setting).name) + " choice " + std::to_string(c.choice));
        HWND field = GetDlgItem(dialog, b.field);
        // Status, field and frame log are cleared, so the waits and checks below see only this
        // press.
        SetText(status, "");
        SetText(field, "");
        m_board.ClearFrames();
        ChooseAndPress(dialog, b, c.choice);

        // ASSERT: without the success text the frame checks would look at the wrong moment.
        ASSERT_TRUE(WaitForText(status, b.success, 5000)) << "status line: " << Text(status);
        EXPECT_TRUE(WaitForText(field, c.shown, 3000)) << "read back: " << Text(field);
        const std::vector<sim::ReceivedFrame> sent = WithoutPolls(m_board.Frames());
        // Exactly the write and the read-back, in that order, with polls removed.
        ASSERT_EQ(sent.size(), 2u) << ::testing::PrintToString(Names(sent));
        // Compares whole wire frames, so a wrong group, command or byte value shows up as a hex
        // difference.
        EXPECT_EQ(Hex(sent[0].wire), Hex(WriteFrame(c.setting, c.sent)));
        EXPECT_EQ(NameOf(sent[1]), std::string("read ") + sim::Info(c.setting).name);
        // The board's stored value proves the write took effect, not just that it was sent.
        EXPECT_EQ(m_board.Value(c.setting), c.sent);
        EXPECT_EQ(ChoiceOf(dialog, b), c.choice) << "the control keeps the user's choice";
    }
    Close(utility, dialog);
}

// Any answer but 1 shows the failure text and reads nothing back.
TEST_F(UtilityBehaviour, SetButtonsShowTheFailureTextAndReadNothingWhenTheBoardRefuses) {
    // `choice` is picked to differ from the board's current value, so a write the board wrongly
    // took would change `boardBefore`.
    struct Case {
        Setting setting;
        int choice;  // differs from the board's value
        int sent;
        sim::Fault reply;
        const char* what;
    };
    // Any answer but 1 counts as refusal: 0, 2 and 255 each fail. The last case gets no answer at
    // all.
    const Case cases[] = {
        {Setting::BacklightMode, 0, 0, sim::Fault::Answer(0), "answer 0"},
        {Setting::PanelBrightness, 3, 3, sim::Fault::Answer(0), "answer 0"},
        {Setting::AudioVolume, 9, 9, sim::Fault::Answer(0), "answer 0"},
        {Setting::VideoInputSource, 0, 1, sim::Fault::Answer(0), "answer 0"},
        {Setting::MuteState, 1, 1, sim::Fault::Answer(0), "answer 0"},
        {Setting::BacklightState, 0, 0, sim::Fault::Answer(0), "answer 0"},
        {Setting::ControlMode, 0, 1, sim::Fault::Answer(0), "answer 0"},
        {Setting::BacklightOffset, 4, 2, sim::Fault::Answer(0), "answer 0"},
        {Setting::PanelBrightness, 4, 4, sim::Fault::Answer(2), "answer 2"},
        {Setting::MuteState, 1, 1, sim::Fault::Answer(255), "answer 255"},
        {Setting::BacklightOffset, 0, -2, sim::Fault::Silent(), "no answer"},
    };
    RunningUtility utility;
    HWND dialog = StartConnected(utility);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitForSequenceEnd());
    HWND status = GetDlgItem(dialog, kStatusLine);

    for (const Case& c : cases) {
        const SetButton& b = ButtonOf(c.setting);
        const sim::SettingInfo& info = sim::Info(c.setting);
        SCOPED_TRACE(std::string(info.name) + ", " + c.what);
        HWND field = GetDlgItem(dialog, b.field);
        // Saved so a refused write can be shown to leave the board's value unchanged.
        const int boardBefore = m_board.Value(c.setting);
        SetText(status, "");
        // "marker" in the field shows whether any read-back wrote it.
        SetText(field, "marker");
        // The fault matches only this setting's write request, so the polls keep being answered.
        m_board.AddFault(c.reply, 1, sim::Match::Request(info.group, sim::kTypeWrite, info.command));
        m_board.ClearFrames();
        // Start of the silent case's wait, measured on the board's clock.
        const double pressed = sim::BoardSim::NowMs();
        ChooseAndPress(dialog, b, c.choice);

        ASSERT_TRUE(WaitForText(status, b.failure, 5000)) << "status line: " << Text(status);
        const double shown = sim::BoardSim::NowMs();
        // A poll after the failure text means the handler has returned, so a read-back, had one
        // been sent, would already be in the log.
        ASSERT_TRUE(WaitForPollAfter(shown));
        const std::vector<sim::ReceivedFrame> sent = WithoutPolls(m_board.Frames());
        // One frame: the write, with no read-back after the failure.
        ASSERT_EQ(sent.size(), 1u) << "the write only: " << ::testing::PrintToString(Names(sent));
        EXPECT_EQ(Hex(sent[0].wire), Hex(WriteFrame(c.setting, c.sent)));
        EXPECT_EQ(Text(field), "marker") << "nothing read back";
        // A board that refused keeps its value; one whose answer was lost
        // may have taken it.
        if (!c.reply.silent) {
            EXPECT_EQ(m_board.Value(c.setting), boardBefore);
        }
        EXPECT_EQ(ChoiceOf(dialog, b), c.choice) << "the control keeps the user's choice";
        // A silent board costs the library's full wait before the failure text appears.
        if (c.reply.silent) {
            EXPECT_GE(shown - pressed, 900) << "the library's 1000 ms wait";
            EXPECT_LE(shown - pressed, 3000);
        }
    }
    Close(utility, dialog);
}

// Text typed into a list's edit field leaves the list without a selection:
// the index CB_ERR (-1) is mapped unchecked, and the library refuses all
// values but the control mode's 0 (dual), which the board accepts.
TEST_F(UtilityBehaviour, SetButtonsOfListsWithoutASelectionSendTheMappedCbErr) {
    struct Case {
        Setting setting;
        const char* status;
        const char* shown;  // after a read-back; null: nothing reached the board
    };
    const Case cases[] = {
        {Setting::BacklightMode, "Set backlight mode failed!!!", nullptr},
        {Setting::VideoInputSource, "Set Video Input Source failed!!!", nullptr},
        {Setting::MuteState, "Set Mute State failed!!!", nullptr},
        {Setting::BacklightState, "Set Backlight State failed!!!", nullptr},
        {Setting::ControlMode, "Set Control Mode success.", "Dual"},
        {Setting::BacklightOffset, "Set Backlight Offset failed!!!", nullptr},
    };
    RunningUtility utility;
    HWND dialog = StartConnected(utility);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitForSequenceEnd());
    HWND status = GetDlgItem(dialog, kStatusLine);

    for (const Case& c : cases) {
        const SetButton& b = ButtonOf(c.setting);
        SCOPED_TRACE(sim::Info(c.setting).name);
        HWND list = GetDlgItem(dialog, b.control);
        // The list's edit child; each of these lists has one.
        HWND edit = FindWindowExW(list, nullptr, L"Edit", nullptr);
        ASSERT_NE(edit, nullptr) << "the list's edit field";
        // Typing a character into the edit field clears the list's selection.
        SendMessageW(edit, WM_CHAR, 'x', 0);
        ASSERT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), CB_ERR) << "typing leaves the list without a selection";
        HWND field = GetDlgItem(dialog, b.field);
        SetText(status, "");
        SetText(field, "marker");
        m_board.ClearFrames();
        // A plain click, not ChooseAndPress, so the handler sees no selection.
        Click(GetDlgItem(dialog, b.button));

        ASSERT_TRUE(WaitForText(status, c.status, 5000)) << "status line: " << Text(status);
        if (c.shown != nullptr) {
            EXPECT_TRUE(WaitForText(field, c.shown, 3000)) << "read back: " << Text(field);
            const std::vector<sim::ReceivedFrame> sent = WithoutPolls(m_board.Frames());
            ASSERT_EQ(sent.size(), 2u) << ::testing::PrintToString(Names(sent));
            // Control mode maps index to index plus 1, so CB_ERR (-1) becomes 0, which the board
            // stores and shows as "Dual".
            EXPECT_EQ(Hex(sent[0].wire), Hex(WriteFrame(c.setting, 0)));
            EXPECT_EQ(m_board.Value(c.setting), 0);
        } else {
            // A poll after now proves the handler returned before the frames are read.
            ASSERT_TRUE(WaitForPollAfter(sim::BoardSim::NowMs()));
            EXPECT_EQ(::testing::PrintToString(Names(WithoutPolls(m_board.Frames()))), "{}")
                << "the library refused the value";
            EXPECT_EQ(Text(field), "marker");
        }
    }
    Close(utility, dialog);
}

// Success: the 1000 ms pause, seven re-reads (not the offset), then the
// box. Failure: the box at once. Neither writes the status line or touches
// a list, and the poll goes on behind the box.
TEST_F(UtilityBehaviour, LoadDefaultRereadsSevenSettingsOrFailsAtOnce) {
    // Start values chosen to differ from the board's defaults, so each re-read field visibly
    // changes; the offset starts at -1.
    const int values[kSteps] = {7, 0, 3, 2, 1200, 0, 3, 9, 1, 2, 1, 0, -1};
    for (int i = 0; i < kSteps; ++i) m_board.SetValue(static_cast<Setting>(i), values[i]);
    RunningUtility utility;
    HWND dialog = StartConnected(utility);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitForSequenceEnd());
    // The offset field, checked to stay at -1 because Load Default does not re-read it.
    HWND offset = GetDlgItem(dialog, 1029);
    EXPECT_EQ(Text(offset), "-1");

    m_board.ClearFrames();
    Click(GetDlgItem(dialog, kLoadDefaultButton));
    // Success is reported in a message box, not on the status line, and within 10 s to allow for
    // the pause.
    HWND box = utility.WaitForDialog("Quorvel_Utility", "Load default success.", 10000);
    ASSERT_NE(box, nullptr) << "no success box";
    EXPECT_EQ(GetWindow(box, GW_OWNER), dialog);

    // The log with the handshake removed but the polls kept, so the polls can be checked against
    // the pause.
    std::vector<sim::ReceivedFrame> frames = WithoutHandshake(m_board.Frames());
    const std::vector<sim::ReceivedFrame> sent = WithoutPolls(frames);
    // The load-default request, then seven reads in sequence order, with no read of the offset.
    EXPECT_EQ(Names(sent), (std::vector<std::string>{"load-default", "read backlight-mode", "read brightness",
                                                     "read volume", "read control-mode", "read video", "read mute",
                                                     "read backlight-state"}));
    ASSERT_GE(sent.size(), 2u);
    // Exact wire bytes of the load-default request.
    EXPECT_EQ(Hex(sent[0].wire), "F1 00 03 08 44 F2");
    // Time from the request to the first re-read; it is expected to be about 1000 ms.
    const double pause = sent[1].timeMs - sent[0].timeMs;
    EXPECT_GE(pause, 900) << "the pause before the re-reads";
    EXPECT_LE(pause, 3000) << "the pause before the re-reads";
    // No poll may fall strictly between the request and the first re-read, so the poll is held
    // during the pause.
    for (const sim::ReceivedFrame& f : frames) {
        if (IsPoll(f)) {
            EXPECT_FALSE(f.timeMs > sent[0].timeMs && f.timeMs < sent[1].timeMs) << "no poll in the pause";
        }
    }

    struct Shown {
        int field;
        const char* text;
    };
    // Each default differs from the start value (Manual, 3, 9, Auto, CVBS2, Mute, Disable), so
    // every text proves its field was re-read.
    for (const Shown& s : {Shown{1006, "Auto"}, Shown{1008, "7"}, Shown{1010, "5"}, Shown{1025, "Manual"},
                           Shown{1016, "LVDS"}, Shown{1017, "Unmute"}, Shown{1018, "Enable"}})
        EXPECT_EQ(Text(GetDlgItem(dialog, s.field)), s.text) << "field " << s.field << ": the board's default";
    // The re-read brightness and volume also move their sliders.
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, kBrightnessSlider), TBM_GETPOS, 0, 0), 7);
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, kVolumeSlider), TBM_GETPOS, 0, 0), 5);
    EXPECT_EQ(Text(offset), "-1") << "the offset is not re-read";
    // The board reset its offset to 0, but the field still shows -1 because it was not re-read.
    EXPECT_EQ(m_board.Value(Setting::BacklightOffset), 0) << "though the board's is the default now";
    EXPECT_EQ(Text(GetDlgItem(dialog, kStatusLine)), "DLL ver:1.4.");
    ExpectListsAsStarted(dialog);

    m_board.ClearFrames();
    // The log is cleared while the success box is open; two new supply reads show the poll runs
    // behind the modal box.
    ASSERT_TRUE(m_board.WaitForFrames(2, 3000));
    EXPECT_EQ(Names(m_board.Frames()), (std::vector<std::string>{"read supply", "read supply"}))
        << "the poll goes on behind the box";
    EXPECT_TRUE(IsWindowVisible(box));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&]() -> HWND { return IsWindow(box) ? nullptr : dialog; }, 10000));

    HWND mode = GetDlgItem(dialog, 1006);
    // "marker" in the mode field detects any re-read after a failed Load Default.
    SetText(mode, "marker");
    // Answer 0 refuses the load-default request.
    m_board.AddFault(sim::Fault::Answer(0), 1,
                     sim::Match::Request(sim::kGroupSystem, sim::kTypeWrite, sim::kCommandLoadDefault));
    m_board.ClearFrames();
    Click(GetDlgItem(dialog, kLoadDefaultButton));
    box = utility.WaitForDialog("Quorvel_Utility", "Load default failed!!!", 5000);
    const double boxAt = sim::BoardSim::NowMs();
    ASSERT_NE(box, nullptr) << "no failure box";
    const std::vector<sim::ReceivedFrame> failed = WithoutPolls(m_board.Frames());
    ASSERT_EQ(Names(failed), std::vector<std::string>{"load-default"});
    // Failure skips the pause: the box appears within 900 ms of the request.
    EXPECT_LT(boxAt - failed[0].timeMs, 900) << "no pause before the failure box";
    EXPECT_EQ(Text(mode), "marker") << "nothing re-read";
    EXPECT_EQ(Text(GetDlgItem(dialog, kStatusLine)), "DLL ver:1.4.");
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&]() -> HWND { return IsWindow(box) ? nullptr : dialog; }, 10000));
    Close(utility, dialog);
}

// Save sends the flash update and shows nothing, whatever the board says.
TEST_F(UtilityBehaviour, SaveSendsTheFlashUpdateAndChangesNothingOnScreen) {
    RunningUtility utility;
    HWND dialog = StartConnected(utility);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitForSequenceEnd());
    // Captures each child's class, ID and text, plus slider positions and list selections. Equal
    // snapshots before and after Save prove nothing on screen changed.
    auto screen = [&] {
        std::vector<std::string> shown;
        for (HWND child : Children(dialog)) {
            std::string line = ClassOf(child) + " " + std::to_string(GetDlgCtrlID(child)) + " '" + Text(child) + "'";
            if (_stricmp(ClassOf(child).c_str(), "msctls_trackbar32") == 0)
                line += " at " + std::to_string(SendMessageW(child, TBM_GETPOS, 0, 0));
            if (_stricmp(ClassOf(child).c_str(), "ComboBox") == 0)
                line += " item " + std::to_string(SendMessageW(child, CB_GETCURSEL, 0, 0));
            shown.push_back(line);
        }
        return shown;
    };
    // Answer 1 (accepted), then 0 (refused). Save behaves the same for both.
    for (uint8_t answer : {1, 0}) {
        SCOPED_TRACE("answer " + std::to_string(answer));
        const std::vector<std::string> before = screen();
        // The fault decides how the board answers the flash-update request.
        m_board.AddFault(sim::Fault::Answer(answer), 1,
                         sim::Match::Request(sim::kGroupSystem, sim::kTypeWrite, sim::kCommandFlashUpdate));
        m_board.ClearFrames();
        Click(GetDlgItem(dialog, kSaveButton));
        std::vector<sim::ReceivedFrame> sent;
        const ULONGLONG start = GetTickCount64();
        // Waits up to 3 s for the first non-poll frame, which is the flash update.
        while (sent.empty() && GetTickCount64() - start < 3000) {
            Sleep(10);
            sent = WithoutPolls(m_board.Frames());
        }
        ASSERT_EQ(sent.size(), 1u);
        // A poll after the flash update means the Save handler has returned, so anything else it
        // sent is in the log.
        ASSERT_TRUE(WaitForPollAfter(sent[0].timeMs));
        sent = WithoutPolls(m_board.Frames());
        ASSERT_EQ(sent.size(), 1u) << ::testing::PrintToString(Names(sent));
        // Exact wire bytes of the flash-update request.
        EXPECT_EQ(Hex(sent[0].wire), "F1 00 03 20 01 48 F2");
        EXPECT_EQ(screen(), before);
        int visible = 0;
        // Only the dialog is visible among the process's top-level windows, so no message box
        // opened.
        for (HWND w : TopLevelWindowsOf(utility.Pid())) visible += IsWindowVisible(w) ? 1 : 0;
        EXPECT_EQ(visible, 1) << "no box";
    }
    Close(utility, dialog);
}

// Keys move a slider: its value field follows, nothing reaches the board.
TEST_F(UtilityBehaviour, SlidersMovedByKeyboardMirrorIntoTheirFieldAndSendNothing) {
    // Start values 3 and 6, so the first key presses move from known positions.
    m_board.SetValue(Setting::PanelBrightness, 3);
    m_board.SetValue(Setting::AudioVolume, 6);
    RunningUtility utility;
    HWND dialog = StartConnected(utility);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitForSequenceEnd());
    HWND brightnessField = GetDlgItem(dialog, kBrightnessField);
    HWND volumeField = GetDlgItem(dialog, kVolumeField);
    ASSERT_EQ(Text(brightnessField), "3");
    ASSERT_EQ(Text(volumeField), "6");
    m_board.ClearFrames();

    struct Key {
        int slider;
        WPARAM key;
        int position;
    };
    // Brightness goes 3, then Right to 4, End to 10, Left to 9. Volume goes 6, then Home to 0,
    // Right to 1, End to 10.
    const Key keys[] = {
        {kBrightnessSlider, VK_RIGHT, 4}, {kBrightnessSlider, VK_END, 10}, {kBrightnessSlider, VK_LEFT, 9},
        {kVolumeSlider, VK_HOME, 0},      {kVolumeSlider, VK_RIGHT, 1},    {kVolumeSlider, VK_END, 10},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE("slider " + std::to_string(k.slider) + " key " + std::to_string(k.key));
        HWND slider = GetDlgItem(dialog, k.slider);
        HWND own = k.slider == kBrightnessSlider ? brightnessField : volumeField;
        HWND other = k.slider == kBrightnessSlider ? volumeField : brightnessField;
        const std::string otherBefore = Text(other);
        // The keys are sent, not posted, and the field is read without waiting, so the mirror must
        // finish within the key's own handling.
        SendMessageW(slider, WM_KEYDOWN, k.key, 0);
        SendMessageW(slider, WM_KEYUP, k.key, 0);
        EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), k.position);
        EXPECT_EQ(Text(own), std::to_string(k.position));
        // Only the moved slider's field changes.
        EXPECT_EQ(Text(other), otherBefore) << "the other slider's field";
    }
    // WM_HSCROLL from the dialog's own scroll bar names no control.
    SetText(brightnessField, "marker");
    SetText(volumeField, "marker");
    // With lParam 0 the message names no slider, so neither field may change.
    SendMessageW(dialog, WM_HSCROLL, SB_LINERIGHT, 0);
    EXPECT_EQ(Text(brightnessField), "marker");
    EXPECT_EQ(Text(volumeField), "marker");

    // Waits for a poll so any frame a slider move sent would be in the log.
    ASSERT_TRUE(WaitForPollAfter(sim::BoardSim::NowMs()));
    EXPECT_EQ(::testing::PrintToString(Names(WithoutPolls(m_board.Frames()))), "{}") << "nothing sent";
    // The board's brightness is still the seeded 3.
    EXPECT_EQ(m_board.Value(Setting::PanelBrightness), 3);
    EXPECT_EQ(Text(GetDlgItem(dialog, kStatusLine)), "DLL ver:1.4.");
    Close(utility, dialog);
}

}  // namespace

// Startup, including the --shots option and the gtest options, is handled by DriverMain.
int main(int argc, char** argv) { return udrv::DriverMain(argc, argv); }
