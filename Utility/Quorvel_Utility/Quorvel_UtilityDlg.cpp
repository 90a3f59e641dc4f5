#include "Quorvel_UtilityDlg.h"

#include "Quorvel.h"

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialog(IDD)
{
}

void CAboutDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

BEGIN_MESSAGE_MAP(CQuorvel_UtilityDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_DESTROY()
    ON_BN_CLICKED(IDC_BUTTON_SET_BACKLIGHT_MODE, &CQuorvel_UtilityDlg::OnSetBacklightMode)
    ON_BN_CLICKED(IDC_BUTTON_SET_BRIGHTNESS, &CQuorvel_UtilityDlg::OnSetPanelBrightness)
    ON_BN_CLICKED(IDC_BUTTON_SET_VOLUME, &CQuorvel_UtilityDlg::OnSetAudioVolume)
    ON_BN_CLICKED(IDC_BUTTON_SAVE, &CQuorvel_UtilityDlg::OnSave)
    ON_BN_CLICKED(IDC_BUTTON_SET_VIDEO_INPUT, &CQuorvel_UtilityDlg::OnSetVideoInputSource)
    ON_BN_CLICKED(IDC_BUTTON_SET_MUTE, &CQuorvel_UtilityDlg::OnSetMuteState)
    ON_BN_CLICKED(IDC_BUTTON_SET_BACKLIGHT_STATE, &CQuorvel_UtilityDlg::OnSetBacklightState)
    ON_WM_HSCROLL()
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_BUTTON_SET_CONTROL_MODE, &CQuorvel_UtilityDlg::OnSetControlMode)
    ON_BN_CLICKED(IDC_BUTTON_LOAD_DEFAULT, &CQuorvel_UtilityDlg::OnLoadDefault)
    ON_BN_CLICKED(IDC_BUTTON_SET_BACKLIGHT_OFFSET, &CQuorvel_UtilityDlg::OnSetBacklightOffset)
END_MESSAGE_MAP()

CQuorvel_UtilityDlg::CQuorvel_UtilityDlg()
    : CDialog(IDD), m_hIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME))
{
}

void CQuorvel_UtilityDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EDIT_STATUS, m_editStatus);
    DDX_Control(pDX, IDC_EDIT_MCU_VERSION, m_editMcuVersion);
    DDX_Control(pDX, IDC_EDIT_HW_VERSION, m_editHwVersion);
    DDX_Control(pDX, IDC_EDIT_DTP_VERSION, m_editDtpVersion);
    DDX_Control(pDX, IDC_EDIT_BL_VERSION, m_editBootLoaderVersion);
    DDX_Control(pDX, IDC_EDIT_SUPPLY_VOLTAGE, m_editSupplyVoltage);
    DDX_Control(pDX, IDC_EDIT_BACKLIGHT_MODE, m_editBacklightMode);
    DDX_Control(pDX, IDC_SLIDER_BRIGHTNESS, m_sliderBrightness);
    DDX_Control(pDX, IDC_EDIT_BRIGHTNESS, m_editBrightness);
    DDX_Control(pDX, IDC_SLIDER_VOLUME, m_sliderVolume);
    DDX_Control(pDX, IDC_EDIT_VOLUME, m_editVolume);
    DDX_Control(pDX, IDC_COMBO_BACKLIGHT_MODE, m_comboBacklightMode);
    DDX_Control(pDX, IDC_EDIT_VIDEO_INPUT, m_editVideoInput);
    DDX_Control(pDX, IDC_EDIT_MUTE, m_editMute);
    DDX_Control(pDX, IDC_EDIT_BACKLIGHT_STATE, m_editBacklightState);
    DDX_Control(pDX, IDC_COMBO_VIDEO_INPUT, m_comboVideoInput);
    DDX_Control(pDX, IDC_COMBO_MUTE, m_comboMute);
    DDX_Control(pDX, IDC_COMBO_BACKLIGHT_STATE, m_comboBacklightState);
    DDX_Control(pDX, IDC_EDIT_CONTROL_MODE, m_editControlMode);
    DDX_Control(pDX, IDC_COMBO_CONTROL_MODE, m_comboControlMode);
    DDX_Control(pDX, IDC_EDIT_BACKLIGHT_OFFSET, m_editBacklightOffset);
    DDX_Control(pDX, IDC_COMBO_BACKLIGHT_OFFSET, m_comboBacklightOffset);
}

namespace {

// Fills a list at explicit indexes: insertion by index never sorts, so the
// items keep this order, from which the Set actions derive their values.
template <size_t N>
void FillList(CComboBox& list, const char* const (&items)[N], int selection)
{
    list.ResetContent();
    for (size_t i = 0; i < N; ++i)
        list.InsertString(static_cast<int>(i), items[i]);
    list.SetCurSel(selection);
}

} // namespace

BOOL CQuorvel_UtilityDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    CMenu sysMenu = GetSystemMenu(FALSE);
    if (sysMenu.GetSafeHmenu() != nullptr) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            sysMenu.AppendMenu(MF_SEPARATOR);
            sysMenu.AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    m_sliderBrightness.SetRange(0, 10, FALSE);
    m_sliderBrightness.SetPos(8);
    m_sliderVolume.SetRange(0, 10, FALSE);
    m_sliderVolume.SetPos(5);

    static const char* const backlightModes[] = { "Manual", "Auto" };
    static const char* const controlModes[] = { "Auto", "Manual" };
    static const char* const videoInputs[] = { "CVBS1", "CVBS2", "CVBS3", "CVBS4", "LVDS" };
    static const char* const muteStates[] = { "Unmute", "Mute" };
    static const char* const backlightStates[] = { "Disable", "Enable" };
    static const char* const backlightOffsets[] = { "-2", "-1", "0", "1", "2" };
    FillList(m_comboBacklightMode, backlightModes, 0);
    FillList(m_comboControlMode, controlModes, 1);
    FillList(m_comboVideoInput, videoInputs, 4);
    FillList(m_comboMute, muteStates, 0);
    FillList(m_comboBacklightState, backlightStates, 1);
    FillList(m_comboBacklightOffset, backlightOffsets, 2);

    int major = 0;
    int minor = 0;
    QVL_Get_DLL_Version(&major, &minor);
    CString version;
    version.Format("DLL ver:%d.%d.", major, minor);
    m_editStatus.SetWindowText(version);

    if (QVL_Connect() != QVL_OK)
        MessageBox("Connect to device failed!!!");

    m_nRefreshStep = 0;
    SetTimer(kReadSequenceTimer, 0, nullptr);
    return TRUE;
}

void CQuorvel_UtilityDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CQuorvel_UtilityDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

        const int cxIcon = ::GetSystemMetrics(SM_CXICON);
        const int cyIcon = ::GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CQuorvel_UtilityDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

void CQuorvel_UtilityDlg::OnDestroy()
{
    CDialog::OnDestroy();
    KillTimer(kReadSequenceTimer);
    KillTimer(kVoltagePollTimer);
    QVL_Disconnect();
}

// The timer, slider and button handlers are reached through the map; their
// reads and Set actions belong to the read sequence and the setting buttons.
void CQuorvel_UtilityDlg::OnTimer(UINT_PTR nIDEvent)
{
    CDialog::OnTimer(nIDEvent);
}

void CQuorvel_UtilityDlg::OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar)
{
    CDialog::OnHScroll(nSBCode, nPos, pScrollBar);
}

void CQuorvel_UtilityDlg::OnSetBacklightMode() {}
void CQuorvel_UtilityDlg::OnSetPanelBrightness() {}
void CQuorvel_UtilityDlg::OnSetAudioVolume() {}
void CQuorvel_UtilityDlg::OnSave() {}
void CQuorvel_UtilityDlg::OnSetVideoInputSource() {}
void CQuorvel_UtilityDlg::OnSetMuteState() {}
void CQuorvel_UtilityDlg::OnSetBacklightState() {}
void CQuorvel_UtilityDlg::OnSetControlMode() {}
void CQuorvel_UtilityDlg::OnLoadDefault() {}
void CQuorvel_UtilityDlg::OnSetBacklightOffset() {}
