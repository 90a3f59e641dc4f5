// FwApp.h - the application object and the program's entry.
//   CWinThread   the main window pointer, InitInstance, Run, ExitInstance
//   CWinApp      the one application object: its names, instance, registry
//                root and command routing; built by static initialisation
//   CWinAppEx    CWinApp under the name that the utility derives from
//   Afx...       access to the application object and its resources
// The entry function (WinMain, in FwApp.cpp) initialises the application
// object, runs InitInstance, then either Run (TRUE) or ExitInstance (FALSE).
#pragma once

#include "FwWnd.h"

// Command id of the help command.
#define ID_HELP 0xE146
// String id of the application's title, when the resources have one.
#define AFX_IDS_APP_TITLE 0xE000

class CWinThread : public CCmdTarget {
public:
    virtual BOOL InitInstance();
    // The thread's message loop up to WM_QUIT, then ExitInstance.
    virtual int Run();
    // The exit code: WM_QUIT's, or 0 when no message loop ran.
    virtual int ExitInstance();

    CWnd* m_pMainWnd = nullptr;

protected:
    int m_nExitCode = 0;
};

class CWinApp : public CWinThread {
public:
    // The application's name is lpszAppName if given, else string
    // AFX_IDS_APP_TITLE, else the executable's file name without extension.
    explicit CWinApp(LPCSTR lpszAppName = nullptr);
    ~CWinApp() override;

    HICON LoadIcon(UINT nIDResource) const;
    // There is no help file: the command shows nothing.
    void OnHelp();

    HINSTANCE m_hInstance;
    LPSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    LPCSTR m_pszAppName = nullptr;
    LPCSTR m_pszExeName = nullptr;
    LPCSTR m_pszRegistryKey = nullptr;
    LPCSTR m_pszProfileName = nullptr;

protected:
    // Sets the profile root (HKCU\Software\<key>\<profile name>); nothing is
    // read or written there by the framework.
    void SetRegistryKey(LPCSTR lpszRegistryKey);

    DECLARE_MESSAGE_MAP()

private:
    friend BOOL AfxWinInit(HINSTANCE, HINSTANCE, LPSTR, int);
    CString m_appName;
    CString m_exeName;
    CString m_registryKey;
    CString m_profileName;
};

class CWinAppEx : public CWinApp {
public:
    explicit CWinAppEx(BOOL bResourceSmartUpdate = FALSE) : m_bResourceSmartUpdate(bResourceSmartUpdate) {}

protected:
    BOOL m_bResourceSmartUpdate;
};

class COccManager;

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
LPCSTR AfxGetAppName();
HINSTANCE AfxGetInstanceHandle();
// The module whose resources the framework loads: the executable.
HINSTANCE AfxGetResourceHandle();
// Sets the application object's instance, command line and names.
BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
// No ActiveX control is ever hosted, so there is nothing to set up.
void AfxEnableControlContainer(COccManager* pOccManager = nullptr);
