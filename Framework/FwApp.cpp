/*
 * Holds the application object pointer and the program's entry. Each CWinApp constructor registers
 * itself in g_pApp, AfxWinInit fills in the instance, command line and names, and WinMain then
 * runs InitInstance followed by Run or ExitInstance. The Afx accessors read g_pApp; with no
 * application object they return null, or the executable's module handle.
 */
#include "FwApp.h"

#include <string>

namespace {
CWinApp* g_pApp = nullptr;

CString ExecutableBaseName(HINSTANCE hInstance)
{
    // A path may be longer than MAX_PATH: grow the buffer until the whole
    // path fits (a cut one fills the buffer).
    std::string buffer(MAX_PATH, '\0');
    DWORD length;
    for (;;) {
        length = ::GetModuleFileNameA(hInstance, &buffer[0], static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return CString();
        // GetModuleFileNameA returns the buffer size when it cuts the path, so only a shorter
        // length proves the whole path fit. Doubling from 260 gives up once the buffer reaches
        // 66560 bytes.
        if (length < buffer.size())
            break;
        if (buffer.size() >= 0x10000)
            return CString();
        buffer.resize(buffer.size() * 2);
    }
    const char* path = buffer.c_str();
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        // The last separator starts the file name and the last dot ends it: "C:\dir\app.v2.exe"
        // gives "app.v2", and a name without a dot is kept whole.
        if (*p == '\\' || *p == '/' || *p == ':')
            name = p + 1;
    }
    const char* dot = nullptr;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '.')
            dot = p;
    }
    return dot != nullptr ? CString(name, static_cast<int>(dot - name)) : CString(name);
}
} // namespace

BOOL CWinThread::InitInstance()
{
    return TRUE;
}

int CWinThread::Run()
{
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    // Only a WM_QUIT ending carries an exit code; otherwise m_nExitCode keeps its value.
    if (msg.message == WM_QUIT)
        m_nExitCode = static_cast<int>(msg.wParam);
    return ExitInstance();
}

int CWinThread::ExitInstance()
{
    return m_nExitCode;
}

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR lpszAppName)
    : m_hInstance(::GetModuleHandleA(nullptr))
{
    if (lpszAppName != nullptr) {
        m_appName = lpszAppName;
        m_pszAppName = m_appName;
    }
    // The most recently constructed application object is the one the Afx functions see.
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    if (g_pApp == this)
        g_pApp = nullptr;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nIDResource));
}

void CWinApp::OnHelp()
{
}

void CWinApp::SetRegistryKey(LPCSTR lpszRegistryKey)
{
    m_registryKey = lpszRegistryKey;
    m_pszRegistryKey = m_registryKey;
    // The profile name copies the application name as it stands at this call. When no name was
    // passed to the constructor and AfxWinInit has not yet run, the null name becomes an empty
    // profile name.
    m_profileName = m_pszAppName;
    m_pszProfileName = m_profileName;
}

CWinApp* AfxGetApp()
{
    return g_pApp;
}

CWnd* AfxGetMainWnd()
{
    return g_pApp != nullptr ? g_pApp->m_pMainWnd : nullptr;
}

LPCSTR AfxGetAppName()
{
    return g_pApp != nullptr ? g_pApp->m_pszAppName : nullptr;
}

HINSTANCE AfxGetInstanceHandle()
{
    return g_pApp != nullptr ? g_pApp->m_hInstance : ::GetModuleHandleA(nullptr);
}

HINSTANCE AfxGetResourceHandle()
{
    return AfxGetInstanceHandle();
}

BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int nCmdShow)
{
    CWinApp* app = g_pApp;
    if (app == nullptr)
        return FALSE;
    app->m_hInstance = hInstance;
    app->m_lpCmdLine = lpCmdLine;
    app->m_nCmdShow = nCmdShow;
    app->m_exeName = ExecutableBaseName(hInstance);
    app->m_pszExeName = app->m_exeName;
    if (app->m_pszAppName == nullptr) {
        if (!app->m_appName.LoadString(AFX_IDS_APP_TITLE))
            app->m_appName = app->m_exeName;
        app->m_pszAppName = app->m_appName;
    }
    return TRUE;
}

void AfxEnableControlContainer(COccManager*)
{
}

// In this object file, next to the application object's constructor, so that
// every program with an application object links it.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow)
{
    CWinApp* app = AfxGetApp();
    if (app == nullptr || !AfxWinInit(hInstance, hPrevInstance, lpCmdLine, nCmdShow))
        return -1;
    // A FALSE InitInstance skips the message loop, and the exit code is then m_nExitCode, which is
    // 0 unless it was set.
    if (!app->InitInstance())
        return app->ExitInstance();
    return app->Run();
}
