// Drives the running utility from outside, as a user would, through ordinary
// window messages and keyboard input: the simulated board answers on the far
// end of COM5, which is listed as the adapter (or nothing is listed).
// Screenshots of the main dialog, the About box and the connect-failure box
// go to the build tree.
//
//   utility_driver_test [--shots=UNIX_DIR] [gtest options]
#include "AdapterRegistry.h"
#include "BoardSim.h"
#include "RigPorts.h"
#include "UtilityDriver.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace udrv;

// The copy of the utility next to the stand-in Quorvel.dll, and the log of
// the calls that the stand-in gets.
constexpr const char* kStandInUtility = "utility-standin\\Quorvel_Utility.exe";
constexpr const char* kStandInLog = "utility-standin\\calls.log";

// After the utility has ended, COM5 opens again and an identity request
// gets the board's answer: the library side of the pair is free and intact.
void ExpectPortReleased() {
    HANDLE port = CreateFileA(rig::kCom5.libraryPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << "COM5 after exit: " << GetLastError();
    COMMTIMEOUTS timeouts = {50, 10, 1000, 10, 1000};
    SetCommTimeouts(port, &timeouts);
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    const sim::Bytes request = sim::MakeFrame(sim::kGroupIdentity, sim::kTypeRead, sim::kCommandIdentity, {});
    DWORD written = 0;
    WriteFile(port, request.data(), static_cast<DWORD>(request.size()), &written, nullptr);
    const sim::Bytes expected = sim::BoardSim::DefaultIdentityReply();
    sim::Bytes reply(expected.size());
    DWORD got = 0, total = 0;
    const ULONGLONG start = GetTickCount64();
    while (total < reply.size() && GetTickCount64() - start < 3000) {
        if (ReadFile(port, reply.data() + total, static_cast<DWORD>(reply.size() - total), &got, nullptr)) total += got;
    }
    CloseHandle(port);
    EXPECT_EQ(reply, expected) << "identity reply over COM5 after the utility ended";
}

class UtilityDriver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig::RemoveAllAdapters());
        ASSERT_TRUE(m_board.Start(rig::kCom5.simulatorPath)) << m_board.LastError();
    }
    void ListAdapter() {
        ASSERT_TRUE(m_adapters.Add("1", rig::kProlificDescription, rig::kCom5.libraryName));
    }

    HWND Item(HWND dialog, int id) {
        HWND h = GetDlgItem(dialog, id);
        EXPECT_NE(h, nullptr) << "control " << id;
        return h;
    }

    // The lists, sliders and status line right after start. The slider
    // positions and the empty value fields hold only until the read
    // sequence reaches brightness and volume: `beforeSequence` checks them
    // too.
    void ExpectInitialControls(HWND dialog, bool beforeSequence) {
        struct List {
            int id;
            std::vector<std::string> items;
            int selection;
        };
        const List lists[] = {
            {1011, {"Manual", "Auto"}, 0},
            {1026, {"Auto", "Manual"}, 1},
            {1019, {"CVBS1", "CVBS2", "CVBS3", "CVBS4", "LVDS"}, 4},
            {1021, {"Unmute", "Mute"}, 0},
            {1023, {"Disable", "Enable"}, 1},
            {1030, {"-2", "-1", "0", "1", "2"}, 2},
        };
        for (const List& list : lists) {
            SCOPED_TRACE("list " + std::to_string(list.id));
            HWND combo = Item(dialog, list.id);
            EXPECT_EQ(ComboItems(combo), list.items) << "in insertion order, not sorted";
            EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), list.selection);
            EXPECT_EQ(Text(combo), list.items[list.selection]) << "the edit part shows the selection";
        }
        struct Slider {
            int id, position, valueField;
        };
        for (const Slider& s : {Slider{1007, 8, 1008}, Slider{1009, 5, 1010}}) {
            SCOPED_TRACE("slider " + std::to_string(s.id));
            HWND slider = Item(dialog, s.id);
            EXPECT_EQ(SendMessageW(slider, TBM_GETRANGEMIN, 0, 0), 0);
            EXPECT_EQ(SendMessageW(slider, TBM_GETRANGEMAX, 0, 0), 10);
            if (!beforeSequence) continue;
            EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), s.position);
            EXPECT_EQ(Text(Item(dialog, s.valueField)), "") << "no WM_HSCROLL from setting the position";
        }
        EXPECT_EQ(Text(Item(dialog, 1000)), "DLL ver:1.4.");
    }

    sim::BoardSim m_board;
    rig::AdapterScope m_adapters;
};

TEST_F(UtilityDriver, StartsConnectedWithItsListsSlidersAndAboutBox) {
    ListAdapter();
    RunningUtility utility;
    ASSERT_TRUE(utility.Start());
    HWND dialog = utility.WaitForDialog("Quorvel_Utility");
    ASSERT_NE(dialog, nullptr) << "main dialog did not appear";
    EXPECT_EQ(utility.WaitForDialog("Quorvel_Utility", "Connect to device failed!!!", 0), nullptr);

    size_t handshakes = 0;
    for (const sim::ReceivedFrame& f : m_board.Frames())
        if (f.group == sim::kGroupIdentity && f.type == sim::kTypeRead && f.command == sim::kCommandIdentity)
            ++handshakes;
    EXPECT_EQ(handshakes, 1u) << "one connection attempt, answered by the board";

    ExpectInitialControls(dialog, false);
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    ASSERT_TRUE(GetGUIThreadInfo(utility.Tid(), &gui));
    EXPECT_EQ(gui.hwndFocus, GetDlgItem(dialog, 1000)) << "the status line, first with a tab stop, has the focus";
    // The handshake, the 13 reads of the sequence and the first voltage
    // poll: the picture then shows the board's values.
    EXPECT_TRUE(m_board.WaitForFrames(15, 10000));
    Screenshot(dialog, "main-dialog");

    // The About entry as a user reaches it: Alt+Space opens the system
    // menu, Up goes round to its last entry, Enter chooses it. The entry's
    // mnemonic is no way in under Wine: its own "About Wine" entry, higher
    // up in the same menu, answers to "A" first.
    ASSERT_TRUE(BringToForeground(dialog));
    PressKeys({VK_MENU, VK_SPACE});
    ASSERT_NE(WaitForMenu(utility.Pid(), 5000), nullptr) << "Alt+Space opened no system menu";
    PressKeys({VK_UP});
    PressKeys({VK_RETURN});
    HWND about = utility.WaitForDialog("About Quorvel_Utility", "", 5000);
    ASSERT_NE(about, nullptr) << "About box did not open";
#ifdef _WIN64
    const char* versionLine = "Quorvel_Utility, Version 1.4 x64";
#else
    const char* versionLine = "Quorvel_Utility, Version 1.4";
#endif
    EXPECT_TRUE(HasStaticText(about, versionLine)) << versionLine;
    EXPECT_EQ(Text(GetDlgItem(about, IDOK)), "OK");
    EXPECT_EQ(GetWindow(about, GW_OWNER), dialog);
    EXPECT_FALSE(IsWindowEnabled(dialog)) << "the About box is modal";
    // Without a window manager, Wine leaves a window that opens over another
    // unexposed until it moves: move the box below the dialog for its picture.
    RECT dialogRect;
    GetWindowRect(dialog, &dialogRect);
    SetWindowPos(about, HWND_TOP, dialogRect.left, dialogRect.bottom + 8, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    Screenshot(about, "about-box");

    PostMessageW(GetDlgItem(about, IDOK), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(WaitFor([&]() -> HWND { return IsWindow(about) ? nullptr : dialog; }, 10000))
        << "Enter closes the About box";
    EXPECT_TRUE(WaitFor([&]() -> HWND { return IsWindowEnabled(dialog) ? dialog : nullptr; }, 5000));
    EXPECT_TRUE(IsWindow(dialog)) << "the main dialog outlives its About box";

    // A second time: the box can be opened again.
    ASSERT_TRUE(BringToForeground(dialog));
    PressKeys({VK_MENU, VK_SPACE});
    ASSERT_NE(WaitForMenu(utility.Pid(), 5000), nullptr);
    PressKeys({VK_UP});
    PressKeys({VK_RETURN});
    about = utility.WaitForDialog("About Quorvel_Utility", "", 5000);
    ASSERT_NE(about, nullptr);
    PostMessageW(about, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitFor([&]() -> HWND { return IsWindow(about) ? nullptr : dialog; }, 10000));

    PostMessageW(GetDlgItem(dialog, 1000), WM_KEYDOWN, VK_ESCAPE, 0);
    DWORD code = 1234;
    ASSERT_TRUE(utility.WaitForExit(&code));
    EXPECT_EQ(code, 0u);
    ExpectPortReleased();
}

// Enter and Esc in the dialog and the close box (SC_CLOSE) each end the
// program, which lets go of the port.
TEST_F(UtilityDriver, EnterEscAndTheCloseBoxEndTheProgram) {
    ListAdapter();
    struct Way {
        const char* what;
        std::function<void(HWND)> act;
    };
    const Way ways[] = {
        {"Enter", [](HWND d) { PostMessageW(GetDlgItem(d, 1000), WM_KEYDOWN, VK_RETURN, 0); }},
        {"Esc", [](HWND d) { PostMessageW(GetDlgItem(d, 1000), WM_KEYDOWN, VK_ESCAPE, 0); }},
        {"close box", [](HWND d) { PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        RunningUtility utility;
        ASSERT_TRUE(utility.Start());
        HWND dialog = utility.WaitForDialog("Quorvel_Utility");
        ASSERT_NE(dialog, nullptr);
        way.act(dialog);
        DWORD code = 1234;
        ASSERT_TRUE(utility.WaitForExit(&code)) << "still running";
        EXPECT_EQ(code, 0u);
        ExpectPortReleased();
    }
}

// No adapter listed: the failure box, owned by the still hidden dialog,
// comes first; once it is dismissed the dialog runs as usual. The read
// sequence starts only after the box, so the dialog's controls stand as
// initialised while it is open.
TEST_F(UtilityDriver, NoAdapterShowsTheFailureBoxFirst) {
    RunningUtility utility;
    ASSERT_TRUE(utility.Start());
    HWND box = utility.WaitForDialog("Quorvel_Utility", "Connect to device failed!!!");
    ASSERT_NE(box, nullptr) << "no failure box";
    HWND dialog = utility.MainDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog, box);
    EXPECT_FALSE(IsWindowVisible(dialog)) << "the box comes before the dialog is shown";
    EXPECT_EQ(GetWindow(box, GW_OWNER), dialog);

    std::vector<std::string> buttons;
    int visibleIcons = 0;
    for (HWND child : Children(box)) {
        if (!IsWindowVisible(child)) continue;
        if (_stricmp(ClassOf(child).c_str(), "Button") == 0) buttons.push_back(Text(child));
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
            _stricmp(ClassOf(child).c_str(), "Static") == 0 && SendMessageW(child, STM_GETICON, 0, 0) != 0)
            ++visibleIcons;
    }
    EXPECT_EQ(buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(visibleIcons, 0) << "MB_OK shows no icon";
    Screenshot(box, "connect-failed");
    ExpectInitialControls(dialog, true);

    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_NE(utility.WaitForDialog("Quorvel_Utility", "MCU Version :"), nullptr)
        << "the dialog did not run after the box";
    EXPECT_TRUE(m_board.Frames().empty()) << "nothing was sent: no port was listed";

    PostMessageW(GetDlgItem(dialog, 1000), WM_KEYDOWN, VK_ESCAPE, 0);
    DWORD code = 1234;
    ASSERT_TRUE(utility.WaitForExit(&code));
    EXPECT_EQ(code, 0u);
}

// The calls that the stand-in Quorvel.dll has recorded so far, one a line.
std::vector<std::string> StandInCalls() {
    std::vector<std::string> calls;
    if (FILE* f = fopen(kStandInLog, "rb")) {
        char line[256];
        while (fgets(line, sizeof line, f)) {
            std::string call = line;
            while (!call.empty() && (call.back() == '\n' || call.back() == '\r')) call.pop_back();
            calls.push_back(call);
        }
        fclose(f);
    }
    return calls;
}

size_t CountOf(const std::vector<std::string>& calls, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& call : calls) n += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// How the dialog's end looks from the library: a copy of the utility runs
// next to a stand-in Quorvel.dll that records each call it gets and, when
// QVL_Disconnect is called, which of the dialog's timers are still set.
// Closed during the read sequence (timer 1 set between its ticks) or during
// the voltage poll (timer 2 set), the utility kills both timers, then calls
// QVL_Disconnect once, and nothing after it.
TEST(UtilityEnd, KillsItsTimersThenDisconnectsOnceAsTheLastCall) {
    struct Case {
        const char* what;
        const char* closeAfter;  // close once this many calls of this export are recorded
        size_t count;
        bool inSequence;
    };
    const Case cases[] = {
        {"closed during the read sequence", "QVL_GetDTPVersion", 1, true},
        {"closed during the voltage poll", "QVL_GetSupplyVoltage", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(kStandInLog);
        RunningUtility utility;
        ASSERT_TRUE(utility.Start(kStandInUtility));
        HWND dialog = utility.WaitForDialog("Quorvel_Utility");
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(WaitFor([&]() -> HWND { return CountOf(StandInCalls(), c.closeAfter) >= c.count ? dialog : nullptr; },
                            10000))
            << c.closeAfter << " was not called";
        PostMessageW(GetDlgItem(dialog, 1000), WM_KEYDOWN, VK_ESCAPE, 0);
        DWORD code = 1234;
        ASSERT_TRUE(utility.WaitForExit(&code));
        EXPECT_EQ(code, 0u);

        const std::vector<std::string> calls = StandInCalls();
        ASSERT_GE(calls.size(), 3u) << ::testing::PrintToString(calls);
        EXPECT_EQ(calls[0], "QVL_Get_DLL_Version");
        EXPECT_EQ(calls[1], "QVL_Connect");
        EXPECT_EQ(CountOf(calls, "QVL_Disconnect"), 1u) << ::testing::PrintToString(calls);
        EXPECT_EQ(calls.back(), "QVL_Disconnect, timers still set: none") << "the last call, after both timers";
        // 13 reads make the sequence; the poll follows.
        const size_t reads = calls.size() - 3;
        if (c.inSequence) {
            EXPECT_LT(reads, 13u) << "closed before the sequence ended";
        } else {
            EXPECT_GT(reads, 13u) << "closed while polling";
        }
    }
}

}  // namespace

int main(int argc, char** argv) { return udrv::DriverMain(argc, argv); }
