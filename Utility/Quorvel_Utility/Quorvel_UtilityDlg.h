// Quorvel_UtilityDlg.h - CQuorvel_UtilityDlg, the main dialog (dialog 102),
// and CAboutDlg, the About box (dialog 100).
#pragma once

#include "Framework.h"
#include "resource.h"

// The main dialog's window timers.
constexpr UINT_PTR kReadSequenceTimer = 1;
constexpr UINT_PTR kVoltagePollTimer = 2;

class CAboutDlg : public CDialog {
public:
    enum { IDD = IDD_ABOUTBOX };
    CAboutDlg();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};

class CQuorvel_UtilityDlg : public CDialog {
public:
    enum { IDD = IDD_QUORVEL_UTILITY_DIALOG };
    CQuorvel_UtilityDlg();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnDestroy();
    void OnSetBacklightMode();
    void OnSetPanelBrightness();
    void OnSetAudioVolume();
    void OnSave();
    void OnSetVideoInputSource();
    void OnSetMuteState();
    void OnSetBacklightState();
    void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    void OnTimer(UINT_PTR nIDEvent);
    void OnSetControlMode();
    void OnLoadDefault();
    void OnSetBacklightOffset();

    DECLARE_MESSAGE_MAP()

    // Each reads one value from the board and shows it in its field.
    void RefreshMcuVersion();
    void RefreshHwVersion();
    void RefreshDtpVersion();
    void RefreshBootLoaderVersion();
    void RefreshSupplyVoltage();
    void RefreshBacklightMode();
    void RefreshPanelBrightness();
    void RefreshAudioVolume();
    void RefreshControlMode();
    void RefreshVideoInputSource();
    void RefreshMuteState();
    void RefreshBacklightState();
    void RefreshBacklightOffset();

    // One row per refresher and per Set button, in Quorvel_UtilityDlg.cpp;
    // Refresh and ApplySetting are the one routine that serves every row.
    struct ReadRow;
    struct SetRow;
    static const ReadRow kReadRows[];
    static const SetRow kSetRows[];
    void Refresh(const ReadRow& row);
    void ApplySetting(const SetRow& row);

    HICON m_hIcon;
    CEdit m_editStatus;
    CEdit m_editMcuVersion;
    CEdit m_editHwVersion;
    CEdit m_editDtpVersion;
    CEdit m_editBootLoaderVersion;
    CEdit m_editSupplyVoltage;
    CEdit m_editBacklightMode;
    CSliderCtrl m_sliderBrightness;
    CEdit m_editBrightness;
    CSliderCtrl m_sliderVolume;
    CEdit m_editVolume;
    CComboBox m_comboBacklightMode;
    CEdit m_editVideoInput;
    CEdit m_editMute;
    CEdit m_editBacklightState;
    CComboBox m_comboVideoInput;
    CComboBox m_comboMute;
    CComboBox m_comboBacklightState;
    CEdit m_editControlMode;
    CComboBox m_comboControlMode;
    CEdit m_editBacklightOffset;
    CComboBox m_comboBacklightOffset;
    int m_nRefreshStep;
};
