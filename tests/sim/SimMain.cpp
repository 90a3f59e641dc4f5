// quorvel_sim: a simulated Quorvel board on a COM port, for trying the
// library or the utility by hand and for tests that need a separate process.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "AdapterRegistry.h"
#include "BoardSim.h"
#include "RigPorts.h"

namespace {

// Set by the console handler or by the stdin reader thread; the main loop polls it.
std::atomic<bool> g_quit{false};

// Handles every console control event by asking the main loop to stop, so the board is stopped and
// the adapter entry removed on Ctrl+C too.
BOOL WINAPI OnConsoleEvent(DWORD) {
    g_quit = true;
    return TRUE;
}

// Prints the option summary to stderr, taking setting names from the setting table, and returns 2,
// the exit code for every argument error.
int Usage() {
    std::fprintf(stderr,
                 "usage: quorvel_sim [--port <name>] [--register <COMn>] [--set <name>=<value>]...\n"
                 "                   [--answer <byte>] [--log] [--ignore-stdin]\n"
                 "  --port       the simulator's side of a pair (default %s)\n"
                 "  --register   add the adapter entry \"%s\" with that PortName,\n"
                 "               removed again at exit\n"
                 "  --set        a board value; names:",
                 rig::kCom5.simulatorPath, rig::kProlificDescription);
    for (int i = 0; i < sim::kSettingCount; ++i)
        std::fprintf(stderr, " %s", sim::Info(static_cast<sim::Setting>(i)).name);
    std::fprintf(stderr,
                 "\n               (supply in 10 mV steps: 1200 is 12.0 V)\n"
                 "  --answer     the answer byte of write replies (default 1)\n"
                 "  --log        print each received frame as hex\n"
                 "  --ignore-stdin  run until killed, not until stdin closes\n");
    std::fflush(stderr);
    return 2;
}

// Base 0, so "0x4D2", "1234" and octal forms are accepted; empty text or any trailing character is
// rejected.
bool ParseInt(const std::string& text, int* value) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0') return false;
    *value = static_cast<int>(v);
    return true;
}

// One line per frame: "rx" and each raw byte as two hex digits, then at most one note, checked in
// order: a decode error, an unknown request or the fault the board applied.
void PrintFrame(const sim::ReceivedFrame& f) {
    std::string line = "rx";
    char hex[4];
    for (uint8_t b : f.wire) {
        std::snprintf(hex, sizeof(hex), " %02X", b);
        line += hex;
    }
    if (f.status != sim::DecodeStatus::Ok) line += std::string(" (") + sim::ToString(f.status) + ")";
    else if (!f.known) line += " (unknown request)";
    else if (!f.fault.IsNone()) line += " (" + f.fault.Describe() + ")";
    std::printf("%s\n", line.c_str());
    // Flushed at once because tests read stdout through a pipe and wait for these lines.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string port = rig::kCom5.simulatorPath;
    std::string registerPort;
    bool log = false, ignoreStdin = false;
    sim::BoardSim board;

    // An option that needs a value but comes last falls through to Usage.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue) {
            port = argv[++i];
        } else if (arg == "--register" && hasValue) {
            registerPort = argv[++i];
        } else if (arg == "--set" && hasValue) {
            const std::string spec = argv[++i];
            const size_t eq = spec.find('=');
            // Without '=' no lookup is made, and because info is then null the value is never
            // parsed.
            const sim::SettingInfo* info =
                eq == std::string::npos ? nullptr : sim::FindSetting(spec.substr(0, eq));
            int value = 0;
            if (!info || !ParseInt(spec.substr(eq + 1), &value)) {
                std::fprintf(stderr, "quorvel_sim: bad --set %s\n", spec.c_str());
                return Usage();
            }
            board.SetValue(info->setting, value);
        } else if (arg == "--answer" && hasValue) {
            int value = 0;
            // An out-of-range answer goes straight to Usage with no message of its own.
            if (!ParseInt(argv[++i], &value) || value < 0 || value > 255) return Usage();
            board.SetWriteAnswer(static_cast<uint8_t>(value));
        } else if (arg == "--log") {
            log = true;
        } else if (arg == "--ignore-stdin") {
            ignoreStdin = true;
        } else {
            return Usage();
        }
    }

    // Built even when nothing is registered, but used only when registerPort is set.
    const std::string instance = "SIM_" + registerPort;
    if (!registerPort.empty() &&
        !rig::AddAdapter(instance, rig::kProlificDescription, registerPort)) {
        std::fprintf(stderr, "quorvel_sim: cannot add the adapter entry for %s\n",
                     registerPort.c_str());
        return 1;
    }
    // Registration comes first; if the board cannot start, the entry just added is removed before
    // exiting with 1.
    if (!board.Start(port)) {
        std::fprintf(stderr, "quorvel_sim: %s\n", board.LastError().c_str());
        if (!registerPort.empty()) rig::RemoveAdapter(instance);
        return 1;
    }
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    if (!ignoreStdin) {
        // Detached reader that discards stdin and asks for quit at EOF, which comes when the
        // parent closes its end of the pipe.
        std::thread([] {
            while (std::fgetc(stdin) != EOF) {
            }
            g_quit = true;
        }).detach();
    }
    // Tests wait for this line as the sign that the port and the adapter entry are ready.
    std::printf("quorvel_sim: ready on %s%s%s\n", port.c_str(),
                registerPort.empty() ? "" : ", registered as ", registerPort.c_str());
    std::fflush(stdout);

    while (!g_quit) {
        // Without --log frames are never taken; the loop only checks for quit every 50 ms.
        if (!log) {
            Sleep(50);
            continue;
        }
        // Waits at most 50 ms for a frame, so a quit request is still seen promptly.
        board.WaitForFrames(1, 50);
        for (const sim::ReceivedFrame& f : board.TakeFrames()) PrintFrame(f);
    }
    // Normal end: stop the board, drop the adapter entry and exit with 0.
    board.Stop();
    if (!registerPort.empty()) rig::RemoveAdapter(instance);
    std::fflush(stdout);
    return 0;
}
