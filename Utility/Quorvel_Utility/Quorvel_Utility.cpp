/*
 * Defines the application object, whose start-up prepares the common controls and then runs the
 * main dialog modally as the whole life of the program.
 */
#include "Quorvel_Utility.h"

#include "Quorvel_UtilityDlg.h"

BEGIN_MESSAGE_MAP(CQuorvel_UtilityApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CQuorvel_UtilityApp theApp;

BOOL CQuorvel_UtilityApp::InitInstance()
{
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof controls;
    // ICC_WIN95_CLASSES includes the trackbar class that the dialog's sliders use.
    controls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);

    CWinAppEx::InitInstance();
    AfxEnableControlContainer();
    SetRegistryKey("Local AppWizard-Generated Applications");

    CQuorvel_UtilityDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    // The dialog has ended: no message loop of the application's own.
    return FALSE;
}
