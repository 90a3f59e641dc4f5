// Device state right after load, the slot table, and what a request does to
// its slot when no port is open. White-box: links quorvel_core, whose state
// this process owns (separate from any Quorvel.dll).
#include "DeviceState.h"
#include "ExpectedSlots.h"
#include "ExportInvokers.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A zero-timeout wait succeeds only if the event is set at that moment. On a manual-reset event
// the wait leaves it set; on an auto-reset event a successful wait would clear it.
bool IsSignalled(HANDLE event)
{
    return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// Taken in main() before any test runs, so that no test's traffic can hide
// what loading left behind.
struct LoadSnapshot {
    HANDLE comPort;
    HANDLE readerThread;
    uint8_t readerRunning;
    LONG lockCount;
    LONG recursionCount;
    HANDLE owningThread;
    // Each slot's event handle, status and value as loading left them, plus the results of two
    // back-to-back zero-timeout waits on its event.
    struct Slot {
        HANDLE event;
        int status;
        uint16_t value;
        bool signalled;
        bool stillSignalledAfterWait;  // a manual-reset event stays set
    } slots[kSlotCount];
} g_atLoad;

// Must run before any test. It reads the library's globals directly, loading the atomics once
// each.
void TakeLoadSnapshot()
{
    g_atLoad.comPort = g_hComPort;
    g_atLoad.readerThread = g_hReaderThread;
    g_atLoad.readerRunning = g_bReaderRunning.load();
    // Native() exposes the raw CRITICAL_SECTION, so its fields can be read without entering it.
    const CRITICAL_SECTION* cs = g_csRequest.Native();
    g_atLoad.lockCount = cs->LockCount;
    g_atLoad.recursionCount = cs->RecursionCount;
    g_atLoad.owningThread = cs->OwningThread;
    for (int i = 0; i < kSlotCount; ++i) {
        auto& s = g_atLoad.slots[i];
        s.event = g_replySlots[i].event;
        s.status = g_replySlots[i].status.load();
        s.value = g_replySlots[i].value.load();
        s.signalled = IsSignalled(s.event);
        // The second wait tells the two event kinds apart: if the event were auto-reset, the first
        // successful wait would have cleared it and this one would fail.
        s.stillSignalledAfterWait = IsSignalled(s.event);
    }
}

TEST(StateAfterLoad, NoPortNoReaderAndAFreeLock)
{
    EXPECT_EQ(g_atLoad.comPort, INVALID_HANDLE_VALUE);
    EXPECT_EQ(g_atLoad.readerThread, nullptr);
    EXPECT_EQ(g_atLoad.readerRunning, 0);
    // An initialised, unowned critical section.
    EXPECT_EQ(g_atLoad.lockCount, -1);
    EXPECT_EQ(g_atLoad.recursionCount, 0);
    EXPECT_EQ(g_atLoad.owningThread, nullptr);
}

TEST(StateAfterLoad, EverySlotEmptyWithItsOwnSignalledManualResetEvent)
{
    std::set<HANDLE> distinct;
    for (int i = 0; i < kSlotCount; ++i) {
        SCOPED_TRACE(expected::kSlots[i].exportName);
        const auto& s = g_atLoad.slots[i];
        EXPECT_NE(s.event, nullptr);
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(s.value, 0);
        EXPECT_TRUE(s.signalled);
        EXPECT_TRUE(s.stillSignalledAfterWait);
        distinct.insert(s.event);
    }
    // One entry per slot means no two slots share an event handle.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kSlotCount));
}

TEST(SlotTable, RowsStandInTableOrderWithTheirGroupTypeCommandAndSize)
{
    // Fails the build if the library's slot count and the test's expected table ever differ in
    // size.
    static_assert(kSlotCount == expected::kSlotCount, "27 slots");
    for (int i = 0; i < kSlotCount; ++i) {
        const expected::SlotRow& want = expected::kSlots[i];
        SCOPED_TRACE(want.exportName);
        EXPECT_EQ(kReplyRoutes[i].group, want.group);
        EXPECT_EQ(kReplyRoutes[i].type, want.type);
        EXPECT_EQ(kReplyRoutes[i].command, want.command);
        EXPECT_EQ(kReplyRoutes[i].valueBytes, want.valueBytes);
        // The lookup must return this row's own index. If an earlier row had the same triple, the
        // earlier index would come back and this fails.
        EXPECT_EQ(FindReplySlot(want.group, want.type, want.command), i);
    }
}

TEST(SlotTable, TriplesThatNoExportSendsHaveNoSlot)
{
    struct Case {
        uint8_t group, type, command;
        const char* why;
    } const cases[] = {
        {0x00, 2, 0x05, "unlisted system read"},
        {0x00, 2, 0x08, "read form of load default"},
        {0x00, 2, 0x20, "read form of flash update"},
        {0x00, 3, 0x01, "write form of a version"},
        {0x0C, 2, 0x01, "unlisted display read"},
        {0x0C, 3, 0x0B, "display write of a system command"},
        {0x03, 2, 0x03, "identity"},
        {0x00, 4, 0x01, "unknown type"},
        {0x01, 2, 0x01, "unknown group"},
        {0x00, 2, 0xB4, "3-byte frame whose command is its CRC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // -1 is FindReplySlot's answer for a triple with no slot.
        EXPECT_EQ(FindReplySlot(c.group, c.type, c.command), -1);
    }
}

// With no port open each request answers -1, clears its own slot and resets
// its own event, and touches no other slot.
TEST(RequestWithoutPort, ClearsOnlyItsOwnSlot)
{
    ASSERT_EQ(g_hComPort, INVALID_HANDLE_VALUE);
    // Before each request every slot is set to status 9, value 0x1234 and a signalled event, so
    // any change the request makes stands out.
    for (int i = 0; i < kSlotCount; ++i) {
        SCOPED_TRACE(expected::kSlots[i].exportName);
        for (ReplySlot& slot : g_replySlots) {
            slot.status.store(9);
            slot.value.store(0x1234);
            ::SetEvent(slot.event);
        }
        int out = -77;
        // The output starts at -77, so this also checks that the failing call writes nothing to
        // it.
        EXPECT_EQ(expected::kInvokers[i](&out), QVL_ERR_NO_PORT);
        EXPECT_EQ(out, -77);
        for (int j = 0; j < kSlotCount; ++j) {
            const ReplySlot& slot = g_replySlots[j];
            // Only the called slot's status drops to 0. Every value, the called slot's included,
            // stays 0x1234, and only the called slot's event is reset.
            EXPECT_EQ(slot.status.load(), i == j ? 0 : 9) << "slot " << j + 1;
            EXPECT_EQ(slot.value.load(), 0x1234) << "slot " << j + 1;
            EXPECT_EQ(IsSignalled(slot.event), i != j) << "slot " << j + 1;
        }
    }
}

TEST(RequestWithoutPort, NoPortIsReportedBeforeABadArgument)
{
    // Both arguments are bad: a null output, and 11, which lies outside the 0..10 range listed for
    // SetPanelBrightness. The missing port must still be the error reported.
    EXPECT_EQ(QVL_GetMCUVersion(nullptr), QVL_ERR_NO_PORT);
    EXPECT_EQ(QVL_SetPanelBrightness(11), QVL_ERR_NO_PORT);
}

}  // namespace

int main(int argc, char** argv)
{
    // Taken before gtest is initialised, so that no test can touch the state first.
    TakeLoadSnapshot();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
