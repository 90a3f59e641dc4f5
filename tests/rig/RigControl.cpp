#include "RigControl.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace rig {
namespace {

std::string Env(const char* name) {
    char buffer[4096];
    DWORD n = GetEnvironmentVariableA(name, buffer, sizeof(buffer));
    if (n == 0 || n >= sizeof(buffer)) return std::string();
    return std::string(buffer, n);
}

// The rig's prefix maps Z: to the Unix root.
std::string DosPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

bool ReadExitCode(const std::string& dosPath, int* code) {
    FILE* f = std::fopen(dosPath.c_str(), "rb");
    if (!f) return false;
    int value = -1;
    bool ok = std::fscanf(f, "%d", &value) == 1;
    std::fclose(f);
    if (ok) *code = value;
    return ok;
}

}  // namespace

std::string RigDir() { return Env("QVL_RIG_DIR"); }

int RunRigCommand(const std::string& command, const std::string& argument, DWORD timeoutMs) {
    static std::atomic<unsigned> s_counter{0};
    const std::string rigDir = RigDir();
    const std::string script = Env("QVL_RIG_SCRIPT");
    if (rigDir.empty() || script.empty()) return -1;

    const std::string marker = rigDir + "/run/helper-" + std::to_string(GetCurrentProcessId()) +
                               "-" + std::to_string(++s_counter) + ".rc";
    const std::string markerDos = DosPath(marker);
    DeleteFileA(markerDos.c_str());

    // The marker appears only once complete (written aside, then renamed).
    std::string shell = "bash '" + script + "' " + command + " '" + rigDir + "'";
    if (!argument.empty()) shell += " " + argument;
    shell += " >>'" + rigDir + "/log/helper.log' 2>&1; echo $? >'" + marker + ".tmp'; mv '" +
             marker + ".tmp' '" + marker + "'";
    std::string commandLine = "Z:\\bin\\sh -c \"" + shell + "\"";

    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // For a Unix program Wine reports success but fills `pi` with whatever
    // lay on its stack: closing those "handles" closed handles of this
    // process (a test's duplicate of the reader thread, for one). The
    // marker file, not a handle, tells when the command has ended.
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi))
        return -1;

    const ULONGLONG start = GetTickCount64();
    for (;;) {
        int code = -1;
        if (GetFileAttributesA(markerDos.c_str()) != INVALID_FILE_ATTRIBUTES &&
            ReadExitCode(markerDos, &code)) {
            DeleteFileA(markerDos.c_str());
            return code;
        }
        if (GetTickCount64() - start > timeoutMs) return -1;
        Sleep(10);
    }
}

bool KillPair(const char* port, DWORD timeoutMs) {
    return RunRigCommand("kill-pair", port, timeoutMs) == 0;
}

bool RestorePair(const char* port, DWORD timeoutMs) {
    return RunRigCommand("restore-pair", port, timeoutMs) == 0;
}

}  // namespace rig
