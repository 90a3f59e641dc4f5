// Ids of the framework test's own resources.
#pragma once

#define IDD_FW_TEST     200
#define IDC_FW_EDIT     1001
#define IDC_FW_BUTTON   1002
#define IDC_FW_COMBO    1003
#define IDC_FW_SLIDER   1004
#define IDS_FW_LOADED   300
#define IDS_FW_LONG     301
