// The reader thread against the simulated board: which frames are filed in
// which slot, how frames are picked out of the byte stream, and how a stop
// ends the thread. White-box: links quorvel_core, opens COM5 with the
// library and starts the reader itself; the board on COM15 only sends the
// bytes that a test gives it.
#include "BoardSim.h"
#include "ExpectedSlots.h"
#include "FrameCodec.h"
#include "PortFixture.h"
#include "RigPorts.h"
#include "SerialPort.h"

#include <process.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sim::Bytes;

constexpr DWORD kFiledWithinMs = 3000;

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The frame of a payload whose CRC the test gives itself (or leaves out).
Bytes RawFrame(const Bytes& payload)
{
    return sim::EncodeFrame(payload);
}

double ElapsedMs(double since)
{
    return sim::BoardSim::NowMs() - since;
}

class ReaderTest : public dlltest::LibraryPortTest {
protected:
    void SetUp() override
    {
        dlltest::LibraryPortTest::SetUp();
        for (ReplySlot& slot : g_replySlots) {
            slot.status.store(0);
            slot.value.store(0);
            ::ResetEvent(slot.event);
        }
        ASSERT_TRUE(m_board.Start(rig::kCom5.simulatorPath)) << m_board.LastError();
        ASSERT_EQ(OpenComPort(CString(rig::kCom5.libraryName)), 1);
    }
    void TearDown() override
    {
        dlltest::LibraryPortTest::TearDown();
        m_board.Stop();
    }

    void StartReader()
    {
        ASSERT_EQ(StartReaderThread(), 1);
        ASSERT_EQ(g_bReaderRunning.load(), 1);
    }

    void Send(const Bytes& bytes) { m_board.SendRaw(bytes); }

    static bool Filed(int slot, DWORD ms = kFiledWithinMs)
    {
        return ::WaitForSingleObject(g_replySlots[slot].event, ms) == WAIT_OBJECT_0;
    }
    static bool Woken(int slot) { return Filed(slot, 0); }
    static void Rearm(int slot)
    {
        g_replySlots[slot].status.store(0);
        ::ResetEvent(g_replySlots[slot].event);
    }
    static std::string WokenSlots()
    {
        std::string list;
        for (int i = 0; i < kSlotCount; ++i)
            if (Woken(i))
                list += " " + std::to_string(i + 1);
        return list;
    }

    // A good reply for the audio-volume getter: filed after whatever the
    // reader was sent before it, so once it is filed the earlier bytes have
    // all been dealt with.
    static Bytes Sentinel() { return sim::MakeFrame(0x00, 2, 0x1E, {0x09}); }
    static constexpr int kSentinelSlot = kSlotGetAudioVolume;
    void SendSentinelAndWait()
    {
        Send(Sentinel());
        ASSERT_TRUE(Filed(kSentinelSlot)) << "the sentinel reply was not filed";
        EXPECT_EQ(g_replySlots[kSentinelSlot].value.load(), 9);
        Rearm(kSentinelSlot);
    }

    sim::BoardSim m_board;
};

// One good reply per row: it lands in that row's slot, with the value or
// answer it carried, and wakes no other slot. Bytes of 0x80 and above show
// that nothing is sign-extended.
TEST_F(ReaderTest, EveryRowFilesIntoItsOwnSlot)
{
    StartReader();
    for (int i = 0; i < kSlotCount; ++i) {
        const expected::SlotRow& row = expected::kSlots[i];
        SCOPED_TRACE(row.exportName);
        const bool getter = row.type == kTypeRead;
        const uint8_t byte = static_cast<uint8_t>((getter ? 0x80 : 0xA0) + i);
        const Bytes values = row.valueBytes == 2 ? Bytes{0xD2, 0x04} : Bytes{byte};
        Send(sim::MakeFrame(row.group, row.type, row.command, values));
        ASSERT_TRUE(Filed(i));
        if (getter) {
            EXPECT_EQ(g_replySlots[i].status.load(), 1);
            EXPECT_EQ(g_replySlots[i].value.load(), row.valueBytes == 2 ? 1234 : byte);
        } else {
            EXPECT_EQ(g_replySlots[i].status.load(), byte);
        }
        Rearm(i);
        EXPECT_EQ(WokenSlots(), "");
        for (int j = 0; j < kSlotCount; ++j)
            if (j != i) {
                EXPECT_EQ(g_replySlots[j].status.load(), 0) << "slot " << j + 1;
            }
    }
}

TEST_F(ReaderTest, ValuesAndAnswersAreStoredAsTheyCame)
{
    struct Case {
        const char* what;
        int slot;
        Bytes values;
        int status;
        int value;  // -1: not a getter
    } const cases[] = {
        {"supply voltage, low byte first", kSlotGetSupplyVoltage, {0xB0, 0x04}, 1, 1200},
        {"supply voltage at its top", kSlotGetSupplyVoltage, {0xFF, 0xFF}, 1, 0xFFFF},
        {"offset kept as the raw byte", kSlotGetBacklightOffset, {0xFE}, 1, 0xFE},
        {"write answer 0", kSlotSetPanelBrightness, {0x00}, 0, -1},
        {"write answer 255", kSlotSetPanelBrightness, {0xFF}, 255, -1},
        {"write answer 2", kSlotSetPositionY, {0x02}, 2, -1},
    };
    StartReader();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReplyRoute& r = kReplyRoutes[c.slot];
        g_replySlots[c.slot].status.store(77);
        Send(sim::MakeFrame(r.group, r.type, r.command, c.values));
        ASSERT_TRUE(Filed(c.slot));
        EXPECT_EQ(g_replySlots[c.slot].status.load(), c.status);
        if (c.value >= 0) {
            EXPECT_EQ(g_replySlots[c.slot].value.load(), c.value);
        }
        Rearm(c.slot);
    }
}

// A listed reply with the wrong number of value bytes wakes its request at
// once but files nothing: the status stays 0 and the old value stays.
TEST_F(ReaderTest, AWrongValueCountSetsTheEventWithoutAStatus)
{
    StartReader();
    for (int i = 0; i < kSlotCount; ++i) {
        const expected::SlotRow& row = expected::kSlots[i];
        for (int count : {0, row.valueBytes - 1, row.valueBytes + 1, 3}) {
            if (count < 0 || count == row.valueBytes)
                continue;
            SCOPED_TRACE(std::string(row.exportName) + " with " + std::to_string(count) +
                         " value bytes");
            g_replySlots[i].value.store(0x77);
            Send(sim::MakeFrame(row.group, row.type, row.command, Bytes(count, 0x05)));
            ASSERT_TRUE(Filed(i));
            EXPECT_EQ(g_replySlots[i].status.load(), 0);
            EXPECT_EQ(g_replySlots[i].value.load(), 0x77);
            Rearm(i);
            EXPECT_EQ(WokenSlots(), "");
        }
    }
}

// Frames that no export sends, and frames that fail the checks, are dropped:
// no slot is written and no event is set.
TEST_F(ReaderTest, FramesWithoutASlotAreDroppedAndWakeNothing)
{
    Bytes badCrc = sim::MakeFrame(0x00, 2, 0x01, {0x05});
    badCrc[badCrc.size() - 2] ^= 0x01;
    struct Case {
        const char* what;
        Bytes wire;
    } const cases[] = {
        {"unlisted system read 00 02 05", sim::MakeFrame(0x00, 2, 0x05, {0x01})},
        {"read form of load default 00 02 08", sim::MakeFrame(0x00, 2, 0x08, {0x01})},
        {"write form of the MCU version", sim::MakeFrame(0x00, 3, 0x01, {0x01})},
        {"unlisted display read 0C 02 01", sim::MakeFrame(0x0C, 2, 0x01, {0x01})},
        {"identity reply", sim::BoardSim::DefaultIdentityReply()},
        {"identity read with one value byte", sim::MakeFrame(0x03, 2, 0x03, {0x01})},
        {"unknown type 4", sim::MakeFrame(0x00, 4, 0x01, {0x05})},
        {"unknown group 0x01", sim::MakeFrame(0x01, 2, 0x01, {0x05})},
        {"3-byte frame, command is its CRC", RawFrame({0x00, 0x02, sim::Crc8(Bytes{0x00, 0x02})})},
        {"bad CRC of a listed reply", badCrc},
        {"bad escape", {0xF1, 0x00, 0x02, 0x01, 0xF0, 0x07, 0x05, 0xF2}},
        {"escape as the last byte", {0xF1, 0x00, 0x02, 0x01, 0x05, 0xF0, 0xF2}},
        {"two bytes", {0xF1, 0x00, 0x02, 0xF2}},
        {"empty frame", {0xF1, 0xF2}},
    };
    StartReader();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Send(c.wire);
        SendSentinelAndWait();
        EXPECT_EQ(WokenSlots(), "");
        for (int i = 0; i < kSlotCount; ++i) {
            EXPECT_EQ(g_replySlots[i].status.load(), 0) << "slot " << i + 1;
        }
    }
}

TEST_F(ReaderTest, TwoFramesBackToBackAreBothFiled)
{
    StartReader();
    Send(Concat({sim::MakeFrame(0x00, 2, 0x01, {0x05}), sim::MakeFrame(0x0C, 3, 0x0F, {0x01})}));
    ASSERT_TRUE(Filed(kSlotGetMcuVersion));
    ASSERT_TRUE(Filed(kSlotSetPositionY));
    EXPECT_EQ(g_replySlots[kSlotGetMcuVersion].value.load(), 5);
    EXPECT_EQ(g_replySlots[kSlotSetPositionY].status.load(), 1);
}

TEST_F(ReaderTest, NoiseBeforeTheStartByteIsSkipped)
{
    StartReader();
    Send(Concat({{0x55, 0x00, 0xF2, 0xF0, 0xAA, 0x13, 0x11, 0x02, 0x01},
                 sim::MakeFrame(0x00, 2, 0x01, {0x05})}));
    ASSERT_TRUE(Filed(kSlotGetMcuVersion));
    EXPECT_EQ(g_replySlots[kSlotGetMcuVersion].status.load(), 1);
    EXPECT_EQ(g_replySlots[kSlotGetMcuVersion].value.load(), 5);
}

// A second start byte discards what was collected, also when the discarded
// part was longer than the frame that follows or would have decoded.
TEST_F(ReaderTest, ASecondStartByteRestartsTheFrame)
{
    Bytes olderFrame = sim::MakeFrame(0x00, 2, 0x01, {0x06});
    olderFrame.pop_back();  // no end byte
    const Bytes frame = sim::MakeFrame(0x00, 2, 0x01, {0x05});
    struct Case {
        const char* what;
        Bytes wire;
    } const cases[] = {
        {"F1 00 02 F1 00 02 01 05 32 F2",
         {0xF1, 0x00, 0x02, 0xF1, 0x00, 0x02, 0x01, 0x05, 0x32, 0xF2}},
        {"longer older bytes", Concat({{0xF1}, Bytes(40, 0x44), frame})},
        {"older bytes that would decode", Concat({olderFrame, frame})},
    };
    StartReader();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Send(c.wire);
        ASSERT_TRUE(Filed(kSlotGetMcuVersion));
        EXPECT_EQ(g_replySlots[kSlotGetMcuVersion].status.load(), 1);
        EXPECT_EQ(g_replySlots[kSlotGetMcuVersion].value.load(), 5);
        Rearm(kSlotGetMcuVersion);
        SendSentinelAndWait();
        EXPECT_EQ(WokenSlots(), "");
    }
}

// An MCU-version reply of exactly `collected` bytes between F1 and F2 (no
// escapes): far too many value bytes, so when it decodes it wakes the slot
// with status 0.
Bytes ReplyOfCollectedLength(size_t collected)
{
    Bytes payload = {0x00, 0x02, 0x01};
    payload.resize(collected - 1, 0x41);
    for (uint8_t last = 0x41;; ++last) {
        payload.back() = last;
        const uint8_t crc = sim::Crc8(payload);
        if (crc < 0xF0 || crc > 0xF3) {
            payload.push_back(crc);
            break;
        }
    }
    return RawFrame(payload);
}

TEST_F(ReaderTest, ExactlyTheMostBytesDecodeAndOneMoreIsOverlong)
{
    StartReader();
    {
        SCOPED_TRACE("1024 collected bytes");
        const Bytes wire = ReplyOfCollectedLength(kMaxFrameBytes);
        ASSERT_EQ(wire.size(), kMaxFrameBytes + 2);
        Send(wire);
        ASSERT_TRUE(Filed(kSlotGetMcuVersion));
        EXPECT_EQ(g_replySlots[kSlotGetMcuVersion].status.load(), 0);
        Rearm(kSlotGetMcuVersion);
    }
    {
        SCOPED_TRACE("1025 collected bytes");
        Send(ReplyOfCollectedLength(kMaxFrameBytes + 1));
        SendSentinelAndWait();
        EXPECT_EQ(WokenSlots(), "");
    }
    {
        // After the 1025th byte the rest of the frame, here a complete
        // payload with its end byte, is discarded up to the next F1.
        SCOPED_TRACE("overlong with a frame-like tail");
        Send(Concat({{0xF1}, Bytes(kMaxFrameBytes + 1, 0x41), {0x00, 0x02, 0x01, 0x05, 0x32, 0xF2}}));
        SendSentinelAndWait();
        EXPECT_EQ(WokenSlots(), "");
        EXPECT_EQ(g_replySlots[kSlotGetMcuVersion].status.load(), 0);
    }
}

// Every byte value travels as a value byte (escaped where it must be) and
// comes out unchanged, in a getter's value and in a setter's answer.
TEST_F(ReaderTest, EveryByteValueSurvivesAsAValueByte)
{
    StartReader();
    for (int v = 0; v <= 255; ++v) {
        SCOPED_TRACE("value " + std::to_string(v));
        const uint8_t b = static_cast<uint8_t>(v);
        Send(Concat({sim::MakeFrame(0x00, 2, 0x01, {b}), sim::MakeFrame(0x0C, 3, 0x0E, {b})}));
        ASSERT_TRUE(Filed(kSlotGetMcuVersion));
        ASSERT_TRUE(Filed(kSlotSetPositionX));
        EXPECT_EQ(g_replySlots[kSlotGetMcuVersion].status.load(), 1);
        EXPECT_EQ(g_replySlots[kSlotGetMcuVersion].value.load(), v);
        EXPECT_EQ(g_replySlots[kSlotSetPositionX].status.load(), v);
        Rearm(kSlotGetMcuVersion);
        Rearm(kSlotSetPositionX);
    }
}

// The reader thread's handle, duplicated so that it can be watched after
// the stop has closed the library's.
HANDLE DuplicateReader()
{
    HANDLE dup = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), g_hReaderThread, ::GetCurrentProcess(), &dup, 0,
                      FALSE, DUPLICATE_SAME_ACCESS);
    return dup;
}

void ExpectEndedWithCodeZero(HANDLE thread)
{
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(::WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    DWORD code = 1;
    EXPECT_TRUE(::GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 0u);
    ::CloseHandle(thread);
}

// Idle, and blocked in a one-byte read on a quiet line (one noise byte drew
// it into its hunt): either way a stop takes at most one read time-out.
TEST_F(ReaderTest, OnAQuietLineAStopEndsTheThreadWithinAboutSixHundredMs)
{
    for (bool inRead : {false, true}) {
        SCOPED_TRACE(inRead ? "blocked in a read" : "idle");
        StartReader();
        if (inRead)
            Send({0x55});
        ::Sleep(150);
        HANDLE thread = DuplicateReader();
        const double start = sim::BoardSim::NowMs();
        StopReaderThread();
        EXPECT_LT(ElapsedMs(start), 1500.0);
        EXPECT_EQ(g_hReaderThread, nullptr);
        EXPECT_EQ(g_bReaderRunning.load(), 0);
        ExpectEndedWithCodeZero(thread);
    }
}

TEST_F(ReaderTest, AStopInTheMiddleOfAFrameEndsWithoutFilingIt)
{
    StartReader();
    const Bytes frame = sim::MakeFrame(0x00, 2, 0x01, {0x05});
    Send(Bytes(frame.begin(), frame.end() - 2));
    ::Sleep(150);
    HANDLE thread = DuplicateReader();
    const double start = sim::BoardSim::NowMs();
    StopReaderThread();
    EXPECT_LT(ElapsedMs(start), 1500.0);
    ExpectEndedWithCodeZero(thread);

    // The rest of the frame finds no reader; a new reader does not complete
    // the old frame either.
    Send(Bytes(frame.end() - 2, frame.end()));
    ::Sleep(200);
    EXPECT_FALSE(Woken(kSlotGetMcuVersion));
    StartReader();
    SendSentinelAndWait();
    EXPECT_EQ(WokenSlots(), "");
    EXPECT_EQ(g_replySlots[kSlotGetMcuVersion].status.load(), 0);
}

unsigned __stdcall RunStop(void*)
{
    StopReaderThread();
    return 0;
}

// A reader thread that only begins to run after the stop has cleared the
// run flag (here: created suspended, resumed once the stop waits for it)
// still ends, and the stop returns.
TEST_F(ReaderTest, AStopBeforeTheThreadRunsStillEndsIt)
{
    HANDLE reader = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, ReaderThreadProc, nullptr, CREATE_SUSPENDED, nullptr));
    ASSERT_NE(reader, nullptr);
    g_hReaderThread = reader;
    HANDLE watch = DuplicateReader();

    HANDLE stopper =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RunStop, nullptr, 0, nullptr));
    ASSERT_NE(stopper, nullptr);
    ::Sleep(200);  // the stop has cleared the flag and waits
    EXPECT_EQ(g_bReaderRunning.load(), 0);
    EXPECT_EQ(::WaitForSingleObject(stopper, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ::ResumeThread(reader);

    const DWORD waited = ::WaitForSingleObject(stopper, 5000);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the stop did not return: the late reader runs on";
    if (waited != WAIT_OBJECT_0) {
        g_bReaderRunning.store(0);  // let both end so that the process can go on
        ::WaitForSingleObject(stopper, INFINITE);
    }
    ::CloseHandle(stopper);
    EXPECT_EQ(g_hReaderThread, nullptr);
    ExpectEndedWithCodeZero(watch);
}

}  // namespace
