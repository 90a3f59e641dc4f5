// RigControl.h - what a Windows test program can ask of the rig itself:
// making the far end of a COM port pair vanish (its socat is killed) and
// bringing it back.
//
// Wine starts native Unix programs through CreateProcess, so these run
// "/bin/sh -c 'bash rig.sh kill-pair ...'". Such a process gets no handle to
// wait on under Wine 8, so the shell leaves its exit code in a file under
// <rigdir>/run, which these functions poll for.
// Needs QVL_RIG_DIR and QVL_RIG_SCRIPT in the environment (wine-run.sh
// exports both from <rigdir>/env).
#pragma once

#include <windows.h>

#include <string>

namespace rig {

// $QVL_RIG_DIR, or "" when it is not set.
std::string RigDir();

// Ends the socat of the pair that holds `port` (either side: "COM5" or
// "COM15"). Both ptys go away: the side that a program holds open reads as
// silence, and the names fail to open like absent ports. Blocks until socat
// has ended.
// true when rig.sh reported success within `timeoutMs`.
bool KillPair(const char* port, DWORD timeoutMs = 15000);

// Starts that pair again with fresh ptys under the same names. Handles opened
// before the kill stay dead: close and reopen the port.
bool RestorePair(const char* port, DWORD timeoutMs = 15000);

// Runs `rig.sh <command> <rigdir> [argument]` and returns its exit code, or
// -1 when it could not be started or did not finish within `timeoutMs`.
int RunRigCommand(const std::string& command, const std::string& argument, DWORD timeoutMs);

// Kills a pair for one scope and restores it at the end of the scope.
class PairOutage {
public:
    explicit PairOutage(const char* port) : m_port(port), m_killed(KillPair(port)) {}
    ~PairOutage() { Restore(); }
    PairOutage(const PairOutage&) = delete;
    PairOutage& operator=(const PairOutage&) = delete;

    bool Killed() const { return m_killed; }
    // Restores early; true when the pair runs again (or was never killed).
    bool Restore() {
        if (!m_killed) return true;
        m_killed = !RestorePair(m_port.c_str());
        return !m_killed;
    }

private:
    std::string m_port;
    bool m_killed;
};

}  // namespace rig
