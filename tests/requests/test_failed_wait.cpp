// A request whose wait fails (its slot has no usable event, as after a
// failed CreateEventA at load) gives -4 straight after its write instead of
// waiting. White-box: links quorvel_core to reach the slot's event.
#include "AdapterRegistry.h"
#include "BoardSim.h"
#include "DeviceState.h"
#include "Quorvel.h"
#include "RequestExports.h"
#include "RigPorts.h"

#include <gtest/gtest.h>

namespace {

TEST(FailedWait, GivesMinus4RightAfterTheWriteAndLeavesTheOutput)
{
    rig::AdapterScope adapters;
    ASSERT_TRUE(adapters.Add("1", rig::kProlificDescription, rig::kCom5.libraryName));
    sim::BoardSim board;
    ASSERT_TRUE(board.Start(rig::kCom5.simulatorPath)) << board.LastError();
    ASSERT_EQ(QVL_Connect(), QVL_OK);
    board.TakeFrames();

    struct Case {
        SlotId slot;
        int (*call)(int*);
        const char* frame;
    } const cases[] = {
        {kSlotGetAudioVolume, [](int* out) { return QVL_GetAudioVolume(out); }, "F1 00 02 1E DC F2"},
        {kSlotSetMuteState, [](int*) { return QVL_SetMuteState(1); }, "F1 0C 03 05 01 7E F2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        // Silent, so that the reader never touches the slot while it is
        // swapped.
        board.AddFault(sim::Fault::Silent(), 1);
        ReplySlot& slot = g_replySlots[c.slot];
        const HANDLE event = slot.event;
        slot.event = nullptr;
        int out = -12345;
        const double start = sim::BoardSim::NowMs();
        const int result = c.call(&out);
        const double elapsed = sim::BoardSim::NowMs() - start;
        slot.event = event;

        EXPECT_EQ(result, QVL_ERR_TIMEOUT);
        EXPECT_LT(elapsed, 500.0);
        EXPECT_EQ(out, -12345);
        ASSERT_TRUE(board.WaitForFrames(1, 2000));
        const std::vector<sim::ReceivedFrame> frames = board.TakeFrames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(reqtest::Hex(frames[0].wire), c.frame);

        // With its event back, the export works again.
        out = -12345;
        EXPECT_EQ(c.call(&out), QVL_OK);
        board.TakeFrames();
    }

    EXPECT_EQ(QVL_Disconnect(), QVL_OK);
    board.Stop();
}

}  // namespace
