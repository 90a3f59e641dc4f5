// Quorvel_Utility.h - CQuorvel_UtilityApp, the application object.
#pragma once

#include "Framework.h"

class CQuorvel_UtilityApp : public CWinAppEx {
public:
    CQuorvel_UtilityApp() : CWinAppEx(TRUE) {}
    // Runs the main dialog and returns FALSE once it closes.
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

// The single instance, defined in Quorvel_Utility.cpp.
extern CQuorvel_UtilityApp theApp;
