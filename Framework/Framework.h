// Framework.h - the utility's class framework, a thin layer on Win32.
//   FwString.h   CString, CStringArray
//   FwMsgMap.h   CObject, CCmdTarget, message-map macros (ON_MESSAGE,
//                ON_COMMAND, ON_BN_CLICKED, ON_WM_SYSCOMMAND, ON_WM_PAINT,
//                ON_WM_QUERYDRAGICON, ON_WM_DESTROY, ON_WM_TIMER, ON_WM_HSCROLL)
//   FwWnd.h      CRect, CMenu, CDC, CPaintDC, CWnd, CEdit, CComboBox,
//                CSliderCtrl, CScrollBar
//   FwDialog.h   CDataExchange, DDX_Control, CDialog
//   FwApp.h      CWinThread, CWinApp, CWinAppEx, AfxGetApp, AfxGetMainWnd,
//                AfxGetAppName, AfxGetResourceHandle, AfxWinInit,
//                AfxEnableControlContainer; the program's entry function
#pragma once

#include "FwString.h"
#include "FwMsgMap.h"
#include "FwWnd.h"
#include "FwDialog.h"
#include "FwApp.h"
