// quorvel_sim.exe as a separate process: ready line, adapter entry, --set,
// --log, and its end when stdin closes.
#include <windows.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <string>

#include "AdapterRegistry.h"
#include "BoardSim.h"
#include "RigPorts.h"

namespace {

// Directory of the running test executable, with its trailing separator, so the simulator is
// looked for beside it; with no separator in the path the result is empty.
std::string ExeDir() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

// True when a present device in the PORTS setup class has the Prolific description and a PortName
// equal to portName; this is how the test sees the adapter entry that the simulator adds and later
// removes.
bool ProlificPortListed(const std::string& portName) {
    GUID guid;
    DWORD count = 0;
    if (!SetupDiClassGuidsFromNameA("PORTS", &guid, 1, &count) || count == 0) return false;
    HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE);
    if (set == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    SP_DEVINFO_DATA info = {};
    info.cbSize = sizeof(info);
    for (DWORD i = 0; !found && SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        char desc[260] = {}, name[260] = {};
        // The size passed leaves the last byte of the zero-filled arrays untouched, so desc and
        // name stay terminated strings.
        if (!SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_DEVICEDESC, nullptr,
                                               reinterpret_cast<BYTE*>(desc), sizeof(desc) - 1,
                                               nullptr))
            continue;
        HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        DWORD size = sizeof(name) - 1;
        RegQueryValueExA(key, "PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size);
        RegCloseKey(key);
        // Both the description and the PortName must match, and the loop stops at the first device
        // that does.
        found = std::string(desc) == rig::kProlificDescription && portName == name;
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

// Runs quorvel_sim.exe from beside the test, with its stdin on one pipe and stdout and stderr
// sharing another; Started reports whether the launch worked.
class SimProcess {
public:
    explicit SimProcess(const std::string& args) {
        SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
        HANDLE inRead, outWrite;
        CreatePipe(&inRead, &m_stdin, &sa, 0);
        CreatePipe(&m_stdout, &outWrite, &sa, 0);
        // The parent's ends must not be inherited, or the child would hold its own stdin write end
        // open and never see EOF.
        SetHandleInformation(m_stdin, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(m_stdout, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = inRead;
        si.hStdOutput = outWrite;
        // Stderr goes to the same pipe, so usage and error text also show up in ReadUntil output.
        si.hStdError = outWrite;
        std::string cmd = "\"" + ExeDir() + "quorvel_sim.exe\" " + args;
        PROCESS_INFORMATION pi = {};
        if (CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
            m_process = pi.hProcess;
            CloseHandle(pi.hThread);
        }
        // The child has its own copies now; closing the parent's copies lets the stdout pipe break
        // once the child exits, which ends ReadUntil's loop.
        CloseHandle(inRead);
        CloseHandle(outWrite);
    }
    ~SimProcess() {
        // Closing stdin first lets the simulator quit on its own; it is killed with code 9 only if
        // it is still running after 5 seconds.
        CloseStdin();
        if (m_process) {
            if (WaitForSingleObject(m_process, 5000) != WAIT_OBJECT_0) TerminateProcess(m_process, 9);
            CloseHandle(m_process);
        }
        CloseHandle(m_stdout);
    }
    bool Started() const { return m_process != nullptr; }

    // Output up to and including the first line holding `text`, or all output
    // until the process ends or `ms` pass.
    std::string ReadUntil(const std::string& text, DWORD ms) {
        // Polls instead of blocking so the time limit holds, and stops when text is in the buffer,
        // time runs out or the pipe fails after the child has gone; the returned string is
        // everything read so far across all calls, not cut at text.
        const double end = sim::BoardSim::NowMs() + ms;
        while (m_output.find(text) == std::string::npos && sim::BoardSim::NowMs() < end) {
            DWORD avail = 0;
            if (!PeekNamedPipe(m_stdout, nullptr, 0, nullptr, &avail, nullptr)) break;
            if (avail == 0) {
                Sleep(5);
                continue;
            }
            char buf[512];
            DWORD n = 0;
            // Never asks for more than is available, so ReadFile returns without blocking.
            if (!ReadFile(m_stdout, buf, std::min<DWORD>(avail, sizeof(buf)), &n, nullptr)) break;
            m_output.append(buf, n);
        }
        return m_output;
    }
    void CloseStdin() {
        if (m_stdin) CloseHandle(m_stdin);
        m_stdin = nullptr;
    }
    // The exit code, or -1 when it does not end within `ms`.
    int WaitExit(DWORD ms) {
        // -1 keeps a process that is still running apart from any exit code it returns.
        if (WaitForSingleObject(m_process, ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(m_process, &code);
        return static_cast<int>(code);
    }

private:
    HANDLE m_process = nullptr;
    HANDLE m_stdin = nullptr;
    HANDLE m_stdout = nullptr;
    std::string m_output;
};

// A whole line; the process writes its stdout in text mode ("\r\n").
bool HasLine(const std::string& output, const std::string& line) {
    // Only the first occurrence is checked, and a CR or LF must follow it, so a longer line that
    // starts with the same text does not count, nor does a match at the very end of the output.
    const size_t at = output.find(line);
    return at != std::string::npos && at + line.size() < output.size() &&
           (output[at + line.size()] == '\r' || output[at + line.size()] == '\n');
}

// Opens the library side of the COM6 pair for exclusive read and write; ReadFile then returns
// after a 100 ms gap between bytes or 1000 ms in all, so a missing reply shows up as a short read
// instead of a hang.
HANDLE OpenLibrarySide() {
    HANDLE h = CreateFileA(rig::kCom6.libraryPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    COMMTIMEOUTS t = {};
    t.ReadIntervalTimeout = 100;
    t.ReadTotalTimeoutConstant = 1000;
    SetCommTimeouts(h, &t);
    return h;
}

TEST(SimCli, RegistersAnswersLogsAndEndsWithStdin) {
    // Clears adapter entries left by earlier runs, so the listed and unlisted checks reflect only
    // this simulator.
    rig::RemoveAllAdapters();
    {
        // supply=0x4D2 is 1234, since ParseInt reads numbers in base 0.
        SimProcess proc(std::string("--port ") + rig::kCom6.simulatorPath + " --register " +
                        rig::kCom6.libraryName + " --set brightness=3 --set supply=0x4D2 --log");
        ASSERT_TRUE(proc.Started());
        const std::string ready = proc.ReadUntil("ready", 10000);
        ASSERT_NE(std::string::npos, ready.find("quorvel_sim: ready on")) << ready;
        EXPECT_TRUE(ProlificPortListed(rig::kCom6.libraryName));

        HANDLE port = OpenLibrarySide();
        ASSERT_NE(INVALID_HANDLE_VALUE, port);
        struct Case {
            sim::Bytes request;
            sim::Bytes reply;
        } cases[] = {
            {sim::MakeFrame(0x00, 2, 0x14, {}), sim::MakeFrame(0x00, 2, 0x14, {3})},
            {sim::MakeFrame(0x00, 2, 0x0B, {}), sim::MakeFrame(0x00, 2, 0x0B, {0xD2, 0x04})},
        };
        // Each reply has the request's group, type and command: 0x14 returns 3, the brightness set
        // above, and 0x0B returns D2 04, which is supply 0x4D2 with the low byte first.
        for (const Case& c : cases) {
            DWORD n = 0;
            WriteFile(port, c.request.data(), static_cast<DWORD>(c.request.size()), &n, nullptr);
            sim::Bytes got(c.reply.size());
            ReadFile(port, got.data(), static_cast<DWORD>(got.size()), &n, nullptr);
            // A short read shrinks got, so a missing or partial reply fails the comparison.
            got.resize(n);
            EXPECT_EQ(c.reply, got);
        }
        CloseHandle(port);
        // Waits for the second frame's log line, because the log can trail the replies.
        const std::string log = proc.ReadUntil("rx F1 00 02 0B 7C F2", 3000);
        EXPECT_TRUE(HasLine(log, "rx F1 00 02 14 0C F2")) << log;
        EXPECT_TRUE(HasLine(log, "rx F1 00 02 0B 7C F2")) << log;

        // Closing stdin is what ends the simulator, and 0 is its normal exit code.
        proc.CloseStdin();
        EXPECT_EQ(0, proc.WaitExit(5000));
    }
    // Checked after the destructor has run, once the process has ended and removed its entry.
    EXPECT_FALSE(ProlificPortListed(rig::kCom6.libraryName));
}

TEST(SimCli, RefusesBadArguments) {
    // Each argument set must make the process exit by itself with a nonzero code: an unknown
    // setting, a non-numeric value, an answer above 255, an unknown option, and a --port of COM7.
    for (const char* args : {"--set nosuch=1", "--set brightness=x", "--answer 300", "--bogus",
                             "--port \\\\.\\COM7"}) {
        SCOPED_TRACE(args);
        SimProcess proc(args);
        ASSERT_TRUE(proc.Started());
        const int code = proc.WaitExit(10000);
        EXPECT_NE(0, code);
        // -1 would mean the process was still running after 10 seconds.
        EXPECT_NE(-1, code);
    }
}

}  // namespace
