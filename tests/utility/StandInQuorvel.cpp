// A stand-in Quorvel.dll for the test of how the utility ends: the same 31
// exports, each of which appends its name to calls.log next to this DLL
// and succeeds at once, with no port and no board. QVL_Disconnect also
// notes which of the main dialog's timers are still set when it is called.
#include "ExpectedSlots.h"
#include "Quorvel.h"

#include <windows.h>

#include <string>

namespace {

HMODULE g_module = nullptr;

// One line per call, written through at once, so that the log holds every
// call up to the moment the process ends.
void Record(const std::string& line)
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(g_module, path, MAX_PATH);
    std::string log(path, length);
    log = log.substr(0, log.find_last_of('\\') + 1) + "calls.log";
    HANDLE file = CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

BOOL CALLBACK FindMainDialog(HWND window, LPARAM found)
{
    char cls[16] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (std::string(cls) == "#32770" && GetWindow(window, GW_OWNER) == nullptr) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// The dialog's timers 1 and 2 that are still set. KillTimer tells whether
// a timer was set; it changes nothing for a dialog that killed its own.
std::string TimersStillSet()
{
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindMainDialog, reinterpret_cast<LPARAM>(&dialog));
    if (dialog == nullptr)
        return "no dialog";
    std::string set;
    for (UINT_PTR id : {1, 2})
        if (KillTimer(dialog, id))
            set += (set.empty() ? "" : " ") + std::to_string(id);
    return set.empty() ? "none" : set;
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        g_module = instance;
    return TRUE;
}

extern "C" {

int QVL_CALL QVL_Connect(void)
{
    Record("QVL_Connect");
    return QVL_OK;
}

int QVL_CALL QVL_Connect_org(void)
{
    Record("QVL_Connect_org");
    return QVL_OK;
}

int QVL_CALL QVL_Disconnect(void)
{
    Record("QVL_Disconnect, timers still set: " + TimersStillSet());
    return QVL_OK;
}

void QVL_CALL QVL_Get_DLL_Version(int* pMajor, int* pMinor)
{
    Record("QVL_Get_DLL_Version");
    *pMajor = 1;
    *pMinor = 4;
}

#define QVL_STANDIN_G(name)                     \
    int QVL_CALL QVL_##name(int* pValue)        \
    {                                           \
        Record("QVL_" #name);                   \
        *pValue = 1;                            \
        return QVL_OK;                          \
    }
#define QVL_STANDIN_S(name)                     \
    int QVL_CALL QVL_##name(int)                \
    {                                           \
        Record("QVL_" #name);                   \
        return QVL_OK;                          \
    }
#define QVL_STANDIN_A(name)                     \
    int QVL_CALL QVL_##name(void)               \
    {                                           \
        Record("QVL_" #name);                   \
        return QVL_OK;                          \
    }
#define QVL_STANDIN(n, name, g, t, c, bytes, form) QVL_STANDIN_##form(name)
QVL_FOR_EACH_SLOT(QVL_STANDIN)

} // extern "C"
