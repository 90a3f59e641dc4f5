/*
 * Lets a Google Test process drive the utility's windows under Wine: finding a process's top-level
 * windows and dialogs, reading and setting control text, clicking, sending key chords and waiting
 * by polling. RunningUtility starts the program, finds its dialogs and ends it on destruction if
 * it is still running. DriverMain must run first: it reads --shots= into g_shotsDir, which
 * Screenshot needs and RunUnixShell uses for its marker files; without that option Screenshot does
 * nothing.
 */
#include "UtilityDriver.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace udrv {

namespace {

// Windows calls reach it as Z: followed by the path with its slashes turned into backslashes.
std::string g_shotsDir;  // Unix path; empty: no screenshots

// Non-ASCII units become '?'.
std::string Narrow(const wchar_t* text) {
    std::string s;
    for (; *text; ++text) s.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return s;
}

struct WindowSearch {
    DWORD pid;
    std::vector<HWND> found;
};

// Keeps the windows of one process; returning TRUE lets EnumWindows visit every window.
BOOL CALLBACK CollectWindowOfProcess(HWND w, LPARAM p) {
    auto* search = reinterpret_cast<WindowSearch*>(p);
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == search->pid) search->found.push_back(w);
    return TRUE;
}

BOOL CALLBACK CollectWindow(HWND w, LPARAM p) {
    reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
    return TRUE;
}

// Runs a shell command line on the Unix side and waits for it: Wine starts
// Unix programs through CreateProcess but gives no handle to wait on, so
// the shell leaves its exit code in a marker file.
int RunUnixShell(const std::string& command, DWORD timeoutMs) {
    // Process id and counter make each marker name unique, so parallel test processes and repeated
    // calls do not read each other's result.
    static int s_counter = 0;
    const std::string marker = g_shotsDir + "/.shell-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(++s_counter);
    std::string markerDos = "Z:" + marker;
    for (char& c : markerDos)
        if (c == '/') c = '\\';
    // Removes a leftover marker so that an old exit code is not taken for this run.
    DeleteFileA(markerDos.c_str());
    // The exit code goes to a .tmp file that is then renamed, so the poll below never reads a
    // half-written file. The command sits inside double quotes and must not contain one.
    std::string line = "Z:\\bin\\sh -c \"" + command + "; echo $? >'" + marker + ".tmp'; mv '" + marker +
                       ".tmp' '" + marker + "'\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // The handles are closed at once; the marker file is the only sign that the command has
    // finished.
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < timeoutMs) {
        if (FILE* f = fopen(markerDos.c_str(), "rb")) {
            int code = -1;
            const bool ok = fscanf(f, "%d", &code) == 1;
            fclose(f);
            DeleteFileA(markerDos.c_str());
            return ok ? code : -1;
        }
        Sleep(50);
    }
    // -1 stands for a failed start, a timeout or a marker holding no number.
    return -1;
}

}  // namespace

std::string Text(HWND hwnd) {
    wchar_t buffer[512] = {};
    DWORD_PTR ignored = 0;
    // The timeout and SMTO_ABORTIFHUNG keep a hung window from stalling the test; the buffer
    // starts zeroed, so a failed call yields an empty string. Longer text is cut to 511 units.
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000,
                        &ignored);
    return Narrow(buffer);
}

void SetText(HWND hwnd, const std::string& text) {
    // Each char is widened on its own, so the text is taken as ASCII.
    const std::wstring wide(text.begin(), text.end());
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()), SMTO_ABORTIFHUNG, 5000,
                        &ignored);
}

std::string ClassOf(HWND hwnd) {
    char cls[64] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    return cls;
}

std::vector<std::string> ComboItems(HWND combo) {
    std::vector<std::string> items;
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t buffer[256] = {};
        // Items of 255 or more units do not fit the buffer and come back empty.
        if (SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) < 255)
            SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buffer));
        items.push_back(Narrow(buffer));
    }
    return items;
}

std::vector<HWND> TopLevelWindowsOf(DWORD pid) {
    WindowSearch search{pid, {}};
    EnumWindows(CollectWindowOfProcess, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> found;
    EnumChildWindows(parent, CollectWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

bool HasStaticText(HWND dialog, const std::string& text) {
    for (HWND child : Children(dialog))
        if (_stricmp(ClassOf(child).c_str(), "Static") == 0 && Text(child) == text) return true;
    return false;
}

// find runs before the time check, so it is tried at least once even with a zero timeout; polls
// every 50 ms.
HWND WaitFor(const std::function<HWND()>& find, DWORD timeoutMs) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (HWND h = find()) return h;
        if (GetTickCount64() - start > timeoutMs) return nullptr;
        Sleep(50);
    }
}

bool WaitForText(HWND hwnd, const std::string& text, DWORD timeoutMs) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (Text(hwnd) == text) return true;
        if (GetTickCount64() - start > timeoutMs) return false;
        Sleep(10);
    }
}

void Click(HWND button) {
    // Posted rather than sent, so the test goes on even if the click opens a modal dialog whose
    // handler does not return.
    PostMessageW(button, BM_CLICK, 0, 0);
}

bool BringToForeground(HWND window) {
    // The request can be refused, so success is judged by which window is in the foreground within
    // 5 seconds.
    SetForegroundWindow(window);
    return WaitFor([&]() -> HWND { return GetForegroundWindow() == window ? window : nullptr; }, 5000) != nullptr;
}

void PressKeys(const std::vector<WORD>& chord) {
    std::vector<INPUT> inputs;
    auto key = [&](WORD vk, DWORD flags) {
        INPUT in = {};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        in.ki.dwFlags = flags;
        inputs.push_back(in);
    };
    // Keys go down in order and come up in reverse, all in one SendInput call so that no other
    // input falls between them: Ctrl then S gives Ctrl down, S down, S up, Ctrl up.
    for (WORD vk : chord) key(vk, 0);
    for (auto vk = chord.rbegin(); vk != chord.rend(); ++vk) key(*vk, KEYEVENTF_KEYUP);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

HWND WaitForMenu(DWORD pid, DWORD timeoutMs) {
    return WaitFor([&]() -> HWND {
        // #32768 is the window class of a popup menu.
        for (HWND w : TopLevelWindowsOf(pid))
            if (IsWindowVisible(w) && ClassOf(w) == "#32768") return w;
        return nullptr;
    }, timeoutMs);
}

void Screenshot(HWND hwnd, const std::string& name) {
    if (g_shotsDir.empty()) return;
    // Forces a repaint and waits half a second so the grab shows the current state.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(500);
    RECT r;
    GetWindowRect(hwnd, &r);
    // ImageMagick geometry WxH+X+Y crops the whole-screen grab to the window's screen rectangle;
    // +repage drops that offset from the saved PNG.
    const std::string geometry = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) +
                                 "+" + std::to_string(r.left) + "+" + std::to_string(r.top);
    const std::string file = g_shotsDir + "/" + name + ".png";
    const int rc = RunUnixShell("xwd -root -silent | convert xwd:- -crop " + geometry + " +repage '" + file + "'",
                                30000);
    // A failed grab marks the current test failed but does not stop it.
    EXPECT_EQ(rc, 0) << "screenshot " << file;
    if (rc == 0) printf("screenshot: %s\n", file.c_str());
}

RunningUtility::~RunningUtility() {
    if (m_pi.hProcess == nullptr) return;
    // A utility still running is ended with exit code 99 so that no process outlives the test.
    if (WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(m_pi.hProcess, 99);
    CloseHandle(m_pi.hProcess);
    CloseHandle(m_pi.hThread);
}

bool RunningUtility::Start(const std::string& path) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    // Quoted so that a path containing spaces stays one argument.
    std::string line = "\"" + path + "\"";
    return CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi) != FALSE;
}

HWND RunningUtility::WaitForDialog(const std::string& caption, const std::string& staticText,
                                   DWORD timeoutMs) const {
    return WaitFor([&]() -> HWND {
        // An empty staticText matches any visible dialog with the caption.
        for (HWND w : TopLevelWindowsOf(Pid()))
            if (IsWindowVisible(w) && ClassOf(w) == "#32770" && Text(w) == caption &&
                (staticText.empty() || HasStaticText(w, staticText)))
                return w;
        return nullptr;
    }, timeoutMs);
}

HWND RunningUtility::MainDialog() const {
    // The main dialog is the unowned dialog with this caption; owned dialogs such as message boxes
    // are passed over.
    for (HWND w : TopLevelWindowsOf(Pid()))
        if (ClassOf(w) == "#32770" && GetWindow(w, GW_OWNER) == nullptr && Text(w) == "Quorvel_Utility")
            return w;
    return nullptr;
}

bool RunningUtility::WaitForExit(DWORD* code) const {
    // code is left untouched when the process has not ended within kExitMs.
    if (WaitForSingleObject(m_pi.hProcess, kExitMs) != WAIT_OBJECT_0) return false;
    GetExitCodeProcess(m_pi.hProcess, code);
    return true;
}

int DriverMain(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed the flags it knows from argv, so only the remaining
    // arguments are scanned here.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--shots=", 0) == 0) g_shotsDir = arg.substr(8);
    }
    if (!g_shotsDir.empty()) {
        std::string dos = "Z:" + g_shotsDir;
        for (char& c : dos)
            if (c == '/') c = '\\';
        // Creates only the last directory of the path.
        CreateDirectoryA(dos.c_str(), nullptr);
    }
    const int result = RUN_ALL_TESTS();
    // Makes sure the printed screenshot paths are written out before the process exits.
    fflush(stdout);
    return result;
}

}  // namespace udrv
