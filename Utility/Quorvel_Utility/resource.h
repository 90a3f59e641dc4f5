// resource.h - resource and control ids of Quorvel_Utility.rc.
#pragma once

// A command added to the system menu: its low four bits are clear, since OnSysCommand masks them
// off, and it stays below 0xF000, where the system's own commands lie.
#define IDM_ABOUTBOX                    0x0010
// Templates of the About box and the main dialog; IDS_ABOUTBOX is the string used as the About
// item's menu text.
#define IDD_ABOUTBOX                    100
#define IDS_ABOUTBOX                    101
#define IDD_QUORVEL_UTILITY_DIALOG      102
// The application icon, set as the dialog's large and small icon and drawn while it is minimised.
#define IDR_MAINFRAME                   128

// Control ids of the main dialog template; DoDataExchange and the message map find controls only
// by these, so each must stay unique and match the template.
#define IDC_EDIT_STATUS                 1000
#define IDC_EDIT_MCU_VERSION            1001
#define IDC_EDIT_HW_VERSION             1002
#define IDC_EDIT_DTP_VERSION            1003
#define IDC_EDIT_BL_VERSION             1004
#define IDC_EDIT_SUPPLY_VOLTAGE         1005
#define IDC_EDIT_BACKLIGHT_MODE         1006
#define IDC_SLIDER_BRIGHTNESS           1007
#define IDC_EDIT_BRIGHTNESS             1008
#define IDC_SLIDER_VOLUME               1009
#define IDC_EDIT_VOLUME                 1010
#define IDC_COMBO_BACKLIGHT_MODE        1011
#define IDC_BUTTON_SET_BACKLIGHT_MODE   1012
#define IDC_BUTTON_SET_BRIGHTNESS       1013
#define IDC_BUTTON_SET_VOLUME           1014
#define IDC_BUTTON_SAVE                 1015
#define IDC_EDIT_VIDEO_INPUT            1016
#define IDC_EDIT_MUTE                   1017
#define IDC_EDIT_BACKLIGHT_STATE        1018
#define IDC_COMBO_VIDEO_INPUT           1019
#define IDC_BUTTON_SET_VIDEO_INPUT      1020
#define IDC_COMBO_MUTE                  1021
#define IDC_BUTTON_SET_MUTE             1022
#define IDC_COMBO_BACKLIGHT_STATE       1023
#define IDC_BUTTON_SET_BACKLIGHT_STATE  1024
#define IDC_EDIT_CONTROL_MODE           1025
#define IDC_COMBO_CONTROL_MODE          1026
#define IDC_BUTTON_SET_CONTROL_MODE     1027
#define IDC_BUTTON_LOAD_DEFAULT         1028
#define IDC_EDIT_BACKLIGHT_OFFSET       1029
#define IDC_COMBO_BACKLIGHT_OFFSET      1030
#define IDC_BUTTON_SET_BACKLIGHT_OFFSET 1031

#ifndef IDC_STATIC
// Id for labels that code never addresses; defined only when no earlier header has done so.
#define IDC_STATIC                      (-1)
#endif
