// UtilityDriver.h - driving the running utility from another process, as a
// user would, through ordinary window messages.
//   Text, SetText, ClassOf   a window's text and class across processes
//   ComboItems               a list's items, in their order
//   TopLevelWindowsOf, Children, HasStaticText
//   WaitFor, WaitForText     polling until something turns up
//   Click                    a button pressed, as by the mouse
//   BringToForeground, PressKeys, WaitForMenu
//                            typing into the utility, its open menus
//   Screenshot               a PNG of a window's screen area
//   RunningUtility           the utility started with CreateProcess
//   DriverMain               gtest's main with --shots=UNIX_DIR
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace udrv {

constexpr DWORD kAppearMs = 30000;
constexpr DWORD kExitMs = 20000;
constexpr UINT kAboutCommand = 0x0010;

// Text of another process's window: WM_GETTEXT crosses, GetWindowText not.
std::string Text(HWND hwnd);
// WM_SETTEXT, e.g. to put a marker into a read-only field.
void SetText(HWND hwnd, const std::string& text);
std::string ClassOf(HWND hwnd);
// Wide CB_GETLBTEXT: the ANSI form loses all but the first letter across
// processes under Wine.
std::vector<std::string> ComboItems(HWND combo);

std::vector<HWND> TopLevelWindowsOf(DWORD pid);
std::vector<HWND> Children(HWND parent);
bool HasStaticText(HWND dialog, const std::string& text);

HWND WaitFor(const std::function<HWND()>& find, DWORD timeoutMs);
// true once Text(hwnd) == text.
bool WaitForText(HWND hwnd, const std::string& text, DWORD timeoutMs);

// Posts BM_CLICK, so that a handler that opens a modal box does not hold
// the caller.
void Click(HWND button);

// Makes `window` the foreground window, which keyboard input goes to;
// false if it did not become so.
bool BringToForeground(HWND window);
// A chord through the system's input queue, as typed: the keys pressed in
// order, then released in reverse ({VK_MENU, VK_SPACE} is Alt+Space).
void PressKeys(const std::vector<WORD>& chord);
// The visible popup menu of the process, e.g. an open system menu.
HWND WaitForMenu(DWORD pid, DWORD timeoutMs);

// Saves the screen area of `hwnd` as <shots>/<name>.png, if --shots= was
// given; the window must be painted by then.
void Screenshot(HWND hwnd, const std::string& name);

class RunningUtility {
public:
    RunningUtility() = default;
    RunningUtility(const RunningUtility&) = delete;
    RunningUtility& operator=(const RunningUtility&) = delete;
    ~RunningUtility();

    // Starts the executable at `path` (relative to the working directory),
    // which loads the Quorvel.dll next to it.
    bool Start(const std::string& path = "Quorvel_Utility.exe");
    DWORD Pid() const { return m_pi.dwProcessId; }
    DWORD Tid() const { return m_pi.dwThreadId; }

    // The visible top-level dialog with this caption (and this static text).
    HWND WaitForDialog(const std::string& caption, const std::string& staticText = "",
                       DWORD timeoutMs = kAppearMs) const;
    // The main dialog, visible or not: the one top-level dialog that owns none.
    HWND MainDialog() const;
    bool WaitForExit(DWORD* code) const;

private:
    PROCESS_INFORMATION m_pi = {};
};

// Parses --shots=UNIX_DIR, creates that directory and runs the tests.
int DriverMain(int argc, char** argv);

}  // namespace udrv
