// RigPorts.h - the COM port pairs that tests/rig/rig.sh maps in the rig's
// Wine prefix, so that tests and the simulator take the names from one place.
// Each pair is a socat pty pair: what the library side writes, the
// simulator side reads, and back.
#pragma once

namespace rig {

struct PortPair {
    const char* libraryName;    // "COM5": the form a PortName value holds
    const char* libraryPath;    // "\\.\COM5": opens for any port number
    const char* simulatorName;  // "COM15"
    const char* simulatorPath;  // "\\.\COM15": COM10 and up open only so
};

constexpr PortPair kCom5 = {"COM5", "\\\\.\\COM5", "COM15", "\\\\.\\COM15"};
constexpr PortPair kCom6 = {"COM6", "\\\\.\\COM6", "COM16", "\\\\.\\COM16"};
// COM9 is the port that QVL_Connect_org opens.
constexpr PortPair kCom9 = {"COM9", "\\\\.\\COM9", "COM19", "\\\\.\\COM19"};
// COM12 opens only in its "\\.\" form.
constexpr PortPair kCom12 = {"COM12", "\\\\.\\COM12", "COM22", "\\\\.\\COM22"};

constexpr PortPair kPairs[] = {kCom5, kCom6, kCom9, kCom12};
constexpr int kPairCount = sizeof(kPairs) / sizeof(kPairs[0]);

// Never mapped: opening it fails.
constexpr const char* kUnmappedPort = "COM7";

}  // namespace rig
