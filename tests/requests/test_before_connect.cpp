// The request exports of Quorvel.dll in a process that has never connected:
// its own program, so that no earlier test's connection can hide what a
// freshly loaded library does.
#include "BoardSim.h"
#include "Quorvel.h"
#include "RequestExports.h"
#include "RigPorts.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

namespace reqtest {
namespace {

constexpr int kUntouched = -12345;

TEST(BeforeAnyConnect, EveryExportGivesMinus1WritesNothingAndLeavesItsOutput)
{
    // A board on the far end of every pair, to see any byte the library
    // might write to any of the rig's ports.
    std::vector<std::unique_ptr<sim::BoardSim>> boards;
    for (const rig::PortPair& pair : rig::kPairs) {
        boards.push_back(std::make_unique<sim::BoardSim>());
        ASSERT_TRUE(boards.back()->Start(pair.simulatorPath)) << boards.back()->LastError();
    }

    for (const Export& e : kExports) {
        SCOPED_TRACE(e.name);
        switch (e.kind) {
        case Kind::Getter: {
            int out = kUntouched;
            EXPECT_EQ(e.get(&out), QVL_ERR_NO_PORT);
            EXPECT_EQ(out, kUntouched);
            // The port is tested before the pointer.
            EXPECT_EQ(e.get(nullptr), QVL_ERR_NO_PORT);
            break;
        }
        case Kind::ValueSetter:
            // The port is tested before the range.
            for (int v : {e.low, e.high, e.low - 1, e.high + 1, e.low + 256, INT_MIN})
                EXPECT_EQ(e.set(v), QVL_ERR_NO_PORT) << "value " << v;
            break;
        case Kind::ActionSetter:
            EXPECT_EQ(e.act(), QVL_ERR_NO_PORT);
            break;
        }
    }

    ::Sleep(300);
    for (size_t i = 0; i < boards.size(); ++i) {
        EXPECT_EQ(boards[i]->GetCounters().bytesReceived, 0u)
            << "bytes reached " << rig::kPairs[i].simulatorName;
        boards[i]->Stop();
    }
}

}  // namespace
}  // namespace reqtest
