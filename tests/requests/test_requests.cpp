// The 27 request exports of Quorvel.dll against the simulated board: the
// frames they write, the values they pass on, their results, late replies,
// and calls from several threads at once.
#include "ConnectedBoard.h"
#include "IatPatch.h"
#include "RequestExports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace reqtest {
namespace {

using sim::Bytes;
using sim::Fault;
using sim::Match;

Match RequestOf(const Export& e)
{
    return Match::Request(e.group, e.type, e.command);
}

// A value that every value setter accepts.
int InRange(const Export& e)
{
    return e.kind == Kind::ValueSetter ? e.high : 0;
}

class Requests : public ConnectedBoard {};

// ---------------------------------------------------------------------------
// Wire: the frame each export writes, byte for byte.

TEST_F(Requests, EachExportWritesItsFrame)
{
    struct Case {
        const char* exportName;
        int value;
        const char* frame;
    } const cases[] = {
        {"QVL_GetMCUVersion", 0, "F1 00 02 01 AC F2"},
        {"QVL_GetHWVersion", 0, "F1 00 02 02 42 F2"},
        {"QVL_GetDTPVersion", 0, "F1 00 02 03 18 F2"},
        {"QVL_GetBLVersion", 0, "F1 00 02 04 C4 F2"},
        {"QVL_GetSupplyVoltage", 0, "F1 00 02 0B 7C F2"},
        {"QVL_GetBacklightMode", 0, "F1 00 02 0D FA F2"},
        {"QVL_GetPanelBrightness", 0, "F1 00 02 14 0C F2"},
        {"QVL_GetAudioVolume", 0, "F1 00 02 1E DC F2"},
        {"QVL_GetControlMode", 0, "F1 0C 02 0D 3C F2"},
        {"QVL_GetVideoInputSource", 0, "F1 0C 02 02 84 F2"},
        {"QVL_GetMuteState", 0, "F1 0C 02 05 58 F2"},
        {"QVL_GetBacklightState", 0, "F1 0C 02 09 0E F2"},
        {"QVL_GetBacklightOffset", 0, "F1 0C 02 0C 66 F2"},
        {"QVL_GetPositionX", 0, "F1 0C 02 0E D2 F2"},
        {"QVL_GetPositionY", 0, "F1 0C 02 0F 88 F2"},
        {"QVL_SetLoadDefault", 0, "F1 00 03 08 44 F2"},
        {"QVL_SetFlashUpdate", 0, "F1 00 03 20 01 48 F2"},
        {"QVL_SetBacklightMode", 0, "F1 00 03 0D 00 9C F2"},
        {"QVL_SetBacklightMode", 1, "F1 00 03 0D 01 C6 F2"},
        {"QVL_SetPanelBrightness", 0, "F1 00 03 14 00 10 F2"},
        {"QVL_SetPanelBrightness", 7, "F1 00 03 14 07 CC F2"},
        {"QVL_SetPanelBrightness", 10, "F1 00 03 14 0A C0 F2"},
        {"QVL_SetAudioVolume", 0, "F1 00 03 1E 00 D0 F2"},
        {"QVL_SetAudioVolume", 10, "F1 00 03 1E 0A 00 F2"},
        {"QVL_SetControlMode", 0, "F1 0C 03 0D 00 12 F2"},
        {"QVL_SetControlMode", 2, "F1 0C 03 0D 02 A6 F2"},
        {"QVL_SetVideoInputSource", 1, "F1 0C 03 02 01 E8 F2"},
        {"QVL_SetVideoInputSource", 5, "F1 0C 03 02 05 DA F2"},
        {"QVL_SetMuteState", 0, "F1 0C 03 05 00 24 F2"},
        {"QVL_SetMuteState", 1, "F1 0C 03 05 01 7E F2"},
        {"QVL_SetBacklightState", 0, "F1 0C 03 09 00 A4 F2"},
        {"QVL_SetBacklightState", 1, "F1 0C 03 09 01 FE F2"},
        // The offset travels as its two's-complement byte.
        {"QVL_SetBacklightOffset", -2, "F1 0C 03 0C FE 2C F2"},
        {"QVL_SetBacklightOffset", -1, "F1 0C 03 0C FF 76 F2"},
        {"QVL_SetBacklightOffset", 0, "F1 0C 03 0C 00 C4 F2"},
        {"QVL_SetBacklightOffset", 1, "F1 0C 03 0C 01 9E F2"},
        {"QVL_SetBacklightOffset", 2, "F1 0C 03 0C 02 70 F2"},
        {"QVL_SetPositionX", 1, "F1 0C 03 0E 01 68 F2"},
        // 240: the value byte F0 is escaped; 77: the CRC byte F0 is.
        {"QVL_SetPositionX", 240, "F1 0C 03 0E F0 00 38 F2"},
        {"QVL_SetPositionX", 77, "F1 0C 03 0E 4D F0 00 F2"},
        {"QVL_SetPositionX", 241, "F1 0C 03 0E F0 01 62 F2"},
        {"QVL_SetPositionX", 125, "F1 0C 03 0E 7D F0 02 F2"},
        {"QVL_SetPositionX", 242, "F1 0C 03 0E F0 02 8C F2"},
        {"QVL_SetPositionX", 243, "F1 0C 03 0E F0 03 D6 F2"},
        {"QVL_SetPositionX", 254, "F1 0C 03 0E FE DA F2"},
        {"QVL_SetPositionY", 1, "F1 0C 03 0F 01 BE F2"},
        {"QVL_SetPositionY", 240, "F1 0C 03 0F F0 00 EE F2"},
        {"QVL_SetPositionY", 254, "F1 0C 03 0F FE 0C F2"},
    };
    bool covered[kExportCount] = {};
    for (const Case& c : cases) {
        const Export& e = Find(c.exportName);
        SCOPED_TRACE(std::string(c.exportName) + "(" + std::to_string(c.value) + ")");
        covered[&e - kExports] = true;
        int out = 0;
        EXPECT_EQ(Call(e, c.value, &out), QVL_OK);
        EXPECT_EQ(Hex(TakeOnlyFrame().wire), c.frame);
    }
    for (int i = 0; i < kExportCount; ++i)
        EXPECT_TRUE(covered[i]) << kExports[i].name << " has no wire case";
}

// Every value byte the position setters can send, against the simulator's
// own encoder: each of F0..F3, as value or as CRC, travels escaped.
TEST_F(Requests, PositionSettersFrameEveryValueByte)
{
    for (const char* name : {"QVL_SetPositionX", "QVL_SetPositionY"}) {
        const Export& e = Find(name);
        for (int v = e.low; v <= e.high; ++v) {
            SCOPED_TRACE(std::string(name) + "(" + std::to_string(v) + ")");
            ASSERT_EQ(e.set(v), QVL_OK);
            ASSERT_EQ(Hex(TakeOnlyFrame().wire), Hex(RequestFrame(e, v)));
        }
    }
}

// ---------------------------------------------------------------------------
// Values: what the getters make of the board's bytes.

TEST_F(Requests, GettersConvertTheBoardsBytesAndCheckNoRange)
{
    struct Case {
        const char* exportName;
        int raw;  // the board value; two bytes, low first, for the supply voltage
        int expected;
    } const cases[] = {
        {"QVL_GetBacklightOffset", 0xFE, -2},
        {"QVL_GetBacklightOffset", 0xFF, -1},
        {"QVL_GetBacklightOffset", 0x80, -128},
        {"QVL_GetBacklightOffset", 0x7F, 127},
        {"QVL_GetBacklightOffset", 0x02, 2},
        {"QVL_GetSupplyVoltage", 0x04B0, 12000},
        {"QVL_GetSupplyVoltage", 0xFFFF, 655350},
        {"QVL_GetSupplyVoltage", 0x0100, 2560},
        {"QVL_GetSupplyVoltage", 0x0001, 10},
        {"QVL_GetSupplyVoltage", 0x0000, 0},
        // Outside each setting's range, passed on as it came.
        {"QVL_GetBacklightMode", 7, 7},
        {"QVL_GetControlMode", 3, 3},
        {"QVL_GetVideoInputSource", 0, 0},
        {"QVL_GetPanelBrightness", 200, 200},
        {"QVL_GetPositionX", 255, 255},
        {"QVL_GetPositionY", 0, 0},
    };
    for (const Case& c : cases) {
        const Export& e = Find(c.exportName);
        SCOPED_TRACE(std::string(c.exportName) + " raw " + std::to_string(c.raw));
        m_board.SetValue(e.setting, c.raw);
        int out = kUntouched;
        EXPECT_EQ(e.get(&out), QVL_OK);
        EXPECT_EQ(out, c.expected);
    }

    // The byte that is -2 for the offset is 254 for every other one-byte
    // getter, and 0x80 is 128.
    for (const Export& e : kExports) {
        if (e.kind != Kind::Getter || e.conversion != Conversion::ZeroExtend)
            continue;
        for (int raw : {0xFE, 0x80}) {
            SCOPED_TRACE(std::string(e.name) + " raw " + std::to_string(raw));
            m_board.SetValue(e.setting, raw);
            int out = kUntouched;
            EXPECT_EQ(e.get(&out), QVL_OK);
            EXPECT_EQ(out, raw);
        }
    }
}

// ---------------------------------------------------------------------------
// Results.

TEST_F(Requests, NullPointerWithAPortOpenGivesMinus13AndWritesNothing)
{
    for (const Export& e : kExports) {
        if (e.kind != Kind::Getter)
            continue;
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.get(nullptr), QVL_ERR_NULL_POINTER);
    }
    ExpectNothingWrittenSinceLastTake();
}

TEST_F(Requests, ValuesOutsideTheRangeGiveMinus6AndWriteNothing)
{
    for (const Export& e : kExports) {
        if (e.kind != Kind::ValueSetter)
            continue;
        // Just outside either edge; the edges shifted by 256, whose low byte
        // lies inside the range; and the extremes of an int.
        std::vector<int> refused = {e.low - 1,   e.high + 1, e.low + 256, e.high + 256,
                                    e.low - 256, INT_MIN,    INT_MAX};
        if (e.low > -1)
            refused.push_back(-1);
        for (int v : refused) {
            SCOPED_TRACE(std::string(e.name) + "(" + std::to_string(v) + ")");
            EXPECT_EQ(e.set(v), QVL_ERR_RANGE);
        }
    }
    ExpectNothingWrittenSinceLastTake();
}

TEST_F(Requests, ASilentBoardGivesMinus4AboutASecondAfterTheWrite)
{
    struct Case {
        const char* exportName;
        int value;
    } const cases[] = {
        {"QVL_GetMCUVersion", 0},
        {"QVL_GetSupplyVoltage", 0},
        {"QVL_SetPanelBrightness", 5},
        {"QVL_SetLoadDefault", 0},
    };
    for (const Case& c : cases) {
        const Export& e = Find(c.exportName);
        SCOPED_TRACE(c.exportName);
        m_board.AddFault(Fault::Silent(), 1, RequestOf(e));
        int out = kUntouched;
        const double start = NowMs();
        EXPECT_EQ(Call(e, c.value, &out), QVL_ERR_TIMEOUT);
        const double end = NowMs();
        EXPECT_EQ(out, kUntouched);
        const sim::ReceivedFrame f = TakeOnlyFrame();
        EXPECT_EQ(f.wire, RequestFrame(e, c.value));
        EXPECT_GE(end - f.timeMs, 800.0);
        EXPECT_LE(end - start, 2500.0);
    }
}

TEST_F(Requests, AWrongNumberOfValueBytesGivesZeroAtOnce)
{
    struct Case {
        const char* exportName;
        int valueCount;
    } const cases[] = {
        {"QVL_GetMCUVersion", 0},       {"QVL_GetMCUVersion", 2},
        {"QVL_GetBacklightOffset", 2},  {"QVL_GetPositionY", 3},
        {"QVL_GetSupplyVoltage", 0},    {"QVL_GetSupplyVoltage", 1},
        {"QVL_GetSupplyVoltage", 3},    {"QVL_SetPanelBrightness", 0},
        {"QVL_SetPanelBrightness", 2},  {"QVL_SetLoadDefault", 0},
        {"QVL_SetFlashUpdate", 2},      {"QVL_SetPositionX", 2},
    };
    for (const Case& c : cases) {
        const Export& e = Find(c.exportName);
        SCOPED_TRACE(std::string(c.exportName) + " with " + std::to_string(c.valueCount) +
                     " value bytes");
        m_board.AddFault(Fault::WrongCount(c.valueCount), 1, RequestOf(e));
        int out = kUntouched;
        const double start = NowMs();
        EXPECT_EQ(Call(e, InRange(e), &out), QVL_FAILED);
        EXPECT_LT(NowMs() - start, 500.0);
        EXPECT_EQ(out, kUntouched);
        EXPECT_EQ(TakeOnlyFrame().fault.valueCount, c.valueCount);
    }
}

TEST_F(Requests, SettersPassOnTheBoardsAnswerByte)
{
    for (int answer : {0, 1, 2, 255}) {
        m_board.SetWriteAnswer(static_cast<uint8_t>(answer));
        for (const Export& e : kExports) {
            if (e.kind == Kind::Getter)
                continue;
            SCOPED_TRACE(std::string(e.name) + " answered " + std::to_string(answer));
            EXPECT_EQ(Call(e, InRange(e), nullptr), answer);
        }
    }
}

TEST_F(Requests, AReadReplyDoesNotCompleteASetter)
{
    const Export& e = Find("QVL_SetAudioVolume");
    m_board.AddFault(Fault::ReadTypeReply(), 1, RequestOf(e));
    const double start = NowMs();
    EXPECT_EQ(e.set(3), QVL_ERR_TIMEOUT);
    EXPECT_GE(NowMs() - start, 800.0);
    EXPECT_TRUE(TakeOnlyFrame().fault.readTypeReply);
}

// Command 0x0D is the backlight mode in group 0x00 and the control mode in
// group 0x0C: a write reply of one group never completes the other's setter.
TEST_F(Requests, DisplayCommand0DCompletesOnlySetControlMode)
{
    struct Case {
        const char* exportName;
        uint8_t replyGroup;
        int expected;
    } const cases[] = {
        {"QVL_SetBacklightMode", 0x0C, QVL_ERR_TIMEOUT},
        {"QVL_SetControlMode", 0x00, QVL_ERR_TIMEOUT},
        {"QVL_SetControlMode", 0x0C, 9},
        {"QVL_SetBacklightMode", 0x00, 9},
    };
    for (const Case& c : cases) {
        const Export& e = Find(c.exportName);
        SCOPED_TRACE(std::string(c.exportName) + " answered in group " +
                     std::to_string(c.replyGroup));
        m_board.SetResponder([&c](const sim::ReceivedFrame& r) -> std::optional<Bytes> {
            if (r.type == 3 && r.command == 0x0D)
                return sim::MakeFrame(c.replyGroup, 3, 0x0D, {9});
            return std::nullopt;
        });
        EXPECT_EQ(e.set(1), c.expected);
        m_board.SetResponder(nullptr);
        EXPECT_EQ(TakeOnlyFrame().wire, RequestFrame(e, 1));
    }
}

// Stands in for WriteFile in Quorvel.dll's import table: every write the
// library makes (it writes only to its port) fails, and is counted.
std::atomic<int> g_failedWrites{0};

BOOL WINAPI FailingWriteFile(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED)
{
    ++g_failedWrites;
    if (written)
        *written = 0;
    ::SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
}

// A request whose write fails gives -2 without waiting for a reply, leaves
// a getter's output alone and releases the lock: the next request works.
TEST_F(Requests, AFailedWriteGivesMinus2)
{
    {
        dlltest::IatPatch failing(::GetModuleHandleA("Quorvel.dll"), "WriteFile",
                                  reinterpret_cast<void*>(FailingWriteFile));
        ASSERT_TRUE(failing.Installed());
        for (const Export& e : kExports) {
            SCOPED_TRACE(e.name);
            g_failedWrites = 0;
            int out = kUntouched;
            const double start = NowMs();
            EXPECT_EQ(Call(e, InRange(e), &out), QVL_ERR_WRITE);
            EXPECT_LT(NowMs() - start, 500.0);
            EXPECT_EQ(g_failedWrites.load(), 1);
            EXPECT_EQ(out, kUntouched);
        }
    }
    ExpectNothingWrittenSinceLastTake();
}

TEST_F(Requests, AfterDisconnectEveryExportGivesMinus1AndWritesNothing)
{
    ASSERT_EQ(QVL_Disconnect(), QVL_OK);
    for (const Export& e : kExports) {
        SCOPED_TRACE(e.name);
        int out = kUntouched;
        EXPECT_EQ(Call(e, InRange(e), &out), QVL_ERR_NO_PORT);
        EXPECT_EQ(out, kUntouched);
        if (e.kind == Kind::Getter) {
            EXPECT_EQ(e.get(nullptr), QVL_ERR_NO_PORT);
        }
        if (e.kind == Kind::ValueSetter) {
            EXPECT_EQ(e.set(e.high + 1), QVL_ERR_NO_PORT);
        }
    }
    ASSERT_EQ(QVL_Connect(), QVL_OK);
    m_board.TakeFrames();  // the handshake
    ExpectNothingWrittenSinceLastTake();
}

// ---------------------------------------------------------------------------
// Late replies. A reply carries no request number, so a late one is taken
// by the next call of its export only when it comes after that call cleared
// the slot.

struct LateCase {
    const char* exportName;
    int first;   // what the board sends for the first call (value or answer)
    int second;  // and for the second
};

const LateCase kLateCases[] = {
    {"QVL_GetPositionX", 0x11, 0x22},
    {"QVL_SetPanelBrightness", 0x31, 0x42},
};

class LateReplies : public ConnectedBoard {
protected:
    // The fault that makes the board answer `e` late with `tag`: for a
    // getter through the board value, for a setter through the answer byte.
    Fault Tagged(const Export& e, int tag, Fault f)
    {
        if (e.kind == Kind::Getter)
            m_board.SetValue(e.setting, tag);
        else
            f.answer = tag;
        return f;
    }
    static int Returned(const Export& e, int result, int out)
    {
        return e.kind == Kind::Getter ? (result == QVL_OK ? out : -100 - result) : result;
    }
};

TEST_F(LateReplies, ALateReplyAfterTheNextCallClearedIsThatCallsAnswer)
{
    for (const LateCase& c : kLateCases) {
        const Export& e = Find(c.exportName);
        SCOPED_TRACE(c.exportName);
        m_board.AddFault(Tagged(e, c.first, Fault::Late(1400)), 1, RequestOf(e));
        int out = kUntouched;
        EXPECT_EQ(Call(e, 4, &out), QVL_ERR_TIMEOUT);
        EXPECT_EQ(out, kUntouched);

        // The second call is cleared and waiting when the first reply comes;
        // its own request goes unanswered.
        m_board.AddFault(Tagged(e, c.second, Fault::Silent()), 1, RequestOf(e));
        const int result = Call(e, 4, &out);
        EXPECT_EQ(Returned(e, result, out), c.first);
        EXPECT_EQ(m_board.TakeFrames().size(), 2u);
    }
}

TEST_F(LateReplies, ALateReplyBeforeTheNextCallIsNeverReturned)
{
    for (const LateCase& c : kLateCases) {
        const Export& e = Find(c.exportName);
        SCOPED_TRACE(c.exportName);
        m_board.AddFault(Tagged(e, c.first, Fault::Late(1100)), 1, RequestOf(e));
        int out = kUntouched;
        EXPECT_EQ(Call(e, 4, &out), QVL_ERR_TIMEOUT);
        // Let the late reply land in the slot while no call waits.
        ::Sleep(600);

        m_board.AddFault(Tagged(e, c.second, Fault::Late(200)), 1, RequestOf(e));
        const int result = Call(e, 4, &out);
        EXPECT_EQ(Returned(e, result, out), c.second);
        EXPECT_EQ(m_board.TakeFrames().size(), 2u);
    }
}

// ---------------------------------------------------------------------------
// Threads: mixed calls from several threads at once.

// Every answer the board sends identifies its export and the how-manieth
// request of that export it answers: getters 17 values each from 0, setters
// 21 answer bytes each from 2 (so no answer reads as 0 or 1).
int Tag(int exportIndex, int n)
{
    return exportIndex < kGetterCount ? exportIndex * 17 + n
                                      : 2 + (exportIndex - kGetterCount) * 21 + n;
}

TEST_F(Requests, ThreadsNeverInterleaveFramesAndEachCallGetsItsOwnAnswer)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 2;  // each thread calls every export twice
    constexpr int kPerExport = kThreads * kRounds;
    static_assert(kPerExport <= 17, "tags of one export stay distinct");

    std::mutex mutex;
    int sent[kExportCount] = {};
    m_board.SetResponder([&](const sim::ReceivedFrame& r) -> std::optional<Bytes> {
        const int i = ExportOf(r.group, r.type, r.command);
        if (r.status != sim::DecodeStatus::Ok || i < 0)
            return Bytes{};
        std::lock_guard<std::mutex> lock(mutex);
        const int tag = Tag(i, sent[i]++);
        const Bytes values = kExports[i].kind == Kind::Getter ? ReadReplyValues(kExports[i], tag)
                                                               : Bytes{static_cast<uint8_t>(tag)};
        return sim::MakeFrame(r.group, r.type, r.command, values);
    });

    struct CallRecord {
        int exportIndex;
        int value;
        int result;
        int out;
        double start;
        double end;
    };
    std::vector<CallRecord> records[kThreads];
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int k = 0; k < kRounds * kExportCount; ++k) {
                const int i = (t * 3 + k) % kExportCount;
                const Export& e = kExports[i];
                const int value =
                    e.kind == Kind::ValueSetter ? e.low + (t + k) % (e.high - e.low + 1) : 0;
                CallRecord rec{i, value, 0, kUntouched, NowMs(), 0};
                rec.result = Call(e, value, &rec.out);
                rec.end = NowMs();
                records[t].push_back(rec);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    m_board.SetResponder(nullptr);

    // Each frame on the wire is one whole request; the n-th of each export
    // is answered with Tag(export, n).
    const std::vector<sim::ReceivedFrame> frames = m_board.TakeFrames();
    ASSERT_EQ(frames.size(), static_cast<size_t>(kExportCount * kPerExport));
    std::vector<const sim::ReceivedFrame*> byTag[kExportCount];
    for (const sim::ReceivedFrame& f : frames) {
        ASSERT_EQ(f.status, sim::DecodeStatus::Ok) << Hex(f.wire);
        const int i = ExportOf(f.group, f.type, f.command);
        ASSERT_GE(i, 0) << Hex(f.wire);
        byTag[i].push_back(&f);
    }

    std::map<std::pair<int, int>, int> returned;
    for (int t = 0; t < kThreads; ++t) {
        for (const CallRecord& rec : records[t]) {
            const Export& e = kExports[rec.exportIndex];
            SCOPED_TRACE(std::string(e.name) + " on thread " + std::to_string(t));
            int tag;
            if (e.kind == Kind::Getter) {
                ASSERT_EQ(rec.result, QVL_OK);
                tag = e.conversion == Conversion::TimesTen ? rec.out / 10 : rec.out & 0xFF;
            } else {
                tag = rec.result;
            }
            const int n = tag - Tag(rec.exportIndex, 0);
            ASSERT_TRUE(n >= 0 && n < kPerExport) << "answer " << tag << " is not this export's";
            ++returned[{rec.exportIndex, n}];
            // The request that this answer belongs to was sent during this call.
            const sim::ReceivedFrame& f = *byTag[rec.exportIndex][n];
            EXPECT_GE(f.timeMs, rec.start);
            EXPECT_LE(f.timeMs, rec.end);
            EXPECT_EQ(f.wire, RequestFrame(e, rec.value));
        }
    }
    for (const auto& entry : returned)
        EXPECT_EQ(entry.second, 1) << kExports[entry.first.first].name << " answer "
                                   << entry.first.second << " returned more than once";
    EXPECT_EQ(returned.size(), static_cast<size_t>(kExportCount * kPerExport));
}

}  // namespace
}  // namespace reqtest
