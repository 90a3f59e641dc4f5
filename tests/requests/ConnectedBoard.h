// ConnectedBoard.h - a fixture that gives each test a fresh simulated board
// on COM15 and Quorvel.dll connected to it through QVL_Connect on COM5, the
// way a caller reaches the board.
#pragma once

#include "AdapterRegistry.h"
#include "BoardSim.h"
#include "Quorvel.h"
#include "RequestExports.h"
#include "RigPorts.h"

#include <gtest/gtest.h>

#include <vector>

namespace reqtest {

inline double NowMs()
{
    return sim::BoardSim::NowMs();
}

// What a failing call must leave in a getter's output.
constexpr int kUntouched = -12345;

class ConnectedBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_adapters.Add("1", rig::kProlificDescription, rig::kCom5.libraryName));
        ASSERT_TRUE(m_board.Start(rig::kCom5.simulatorPath)) << m_board.LastError();
        ASSERT_EQ(QVL_Connect(), QVL_OK);
        // The handshake's request.
        m_board.TakeFrames();
    }

    void TearDown() override
    {
        QVL_Disconnect();
        m_board.Stop();
        m_adapters.RemoveAll();
    }

    // Asserts that the library wrote nothing since the log was last taken:
    // a good request sent now must arrive as the only frame, since anything
    // written before it would have come first on the pair.
    void ExpectNothingWrittenSinceLastTake()
    {
        const std::vector<sim::ReceivedFrame> before = m_board.TakeFrames();
        for (const sim::ReceivedFrame& f : before)
            ADD_FAILURE() << "unexpected frame " << Hex(f.wire);
        int v = 0;
        ASSERT_EQ(QVL_GetMCUVersion(&v), QVL_OK);
        const std::vector<sim::ReceivedFrame> after = m_board.TakeFrames();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(Hex(after[0].wire), "F1 00 02 01 AC F2");
    }

    // The one frame a call wrote; fails unless it wrote exactly one.
    sim::ReceivedFrame TakeOnlyFrame()
    {
        std::vector<sim::ReceivedFrame> frames = m_board.TakeFrames();
        EXPECT_EQ(frames.size(), 1u);
        if (frames.empty())
            return {};
        return frames.back();
    }

    rig::AdapterScope m_adapters;
    sim::BoardSim m_board;
};

}  // namespace reqtest
