/*
 * Runs the main dialog of a tool that shows values read from a board through the QVL_ calls and
 * sends the settings picked in its lists and sliders. On start it fills the lists, connects, and
 * arms a timer that reads thirteen values one per tick; after the last one a second timer keeps
 * re-reading the supply voltage. Reading and setting are table-driven: each Refresh wrapper and
 * each Set button names a row of kReadRows or kSetRows, and Refresh and ApplySetting do the work
 * for every row. A successful set re-reads its value, so that the field shows what the board then
 * reports.
 */
#include "Quorvel_UtilityDlg.h"

#include "Quorvel.h"

// No entries of its own: the About box's messages are all left to CDialog's map.
BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialog(IDD)
{
}

// Binds no controls; the About box only displays its template.
void CAboutDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

// The On handlers are not virtual in CWnd, so only an entry here routes a message to them; each
// button click reaches its handler by the button's control id.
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

// Binds each member to its control by id, so that the member's calls reach that window; a member
// left out here keeps a null handle.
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
    // Emptied first, so that filling a list again does not append a second copy.
    list.ResetContent();
    // Index i gets items[i], so a selected index maps back to the same array position.
    for (size_t i = 0; i < N; ++i)
        list.InsertString(static_cast<int>(i), items[i]);
    // A selection past the last item leaves the list with nothing selected.
    list.SetCurSel(selection);
}

} // namespace

BOOL CQuorvel_UtilityDlg::OnInitDialog()
{
    // Runs the base set-up before any control member is used below.
    CDialog::OnInitDialog();

    // Adds an About item to the system menu; skipped when the window has no system menu or when
    // the IDS_ABOUTBOX string is missing or empty.
    CMenu sysMenu = GetSystemMenu(FALSE);
    if (sysMenu.GetSafeHmenu() != nullptr) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            sysMenu.AppendMenu(MF_SEPARATOR);
            sysMenu.AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    // The same icon serves as the large (TRUE) and the small (FALSE) icon.
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // Both sliders span 0 to 10; SetPos raises no WM_HSCROLL, so the brightness and volume fields
    // stay blank until the read sequence fills them and moves the sliders to the board's values.
    m_sliderBrightness.SetRange(0, 10, FALSE);
    m_sliderBrightness.SetPos(8);
    m_sliderVolume.SetRange(0, 10, FALSE);
    m_sliderVolume.SetPos(5);

    // The item order fixes the values sent, since ApplySetting adds each row's offset to the
    // selected index: offset item 0 ("-2") plus -2 sends -2.
    static const char* const backlightModes[] = { "Manual", "Auto" };
    static const char* const controlModes[] = { "Auto", "Manual" };
    static const char* const videoInputs[] = { "CVBS1", "CVBS2", "CVBS3", "CVBS4", "LVDS" };
    static const char* const muteStates[] = { "Unmute", "Mute" };
    static const char* const backlightStates[] = { "Disable", "Enable" };
    static const char* const backlightOffsets[] = { "-2", "-1", "0", "1", "2" };
    // Initial selections: Manual backlight mode, Manual control mode, LVDS input, Unmute, Enable,
    // offset 0.
    FillList(m_comboBacklightMode, backlightModes, 0);
    FillList(m_comboControlMode, controlModes, 1);
    FillList(m_comboVideoInput, videoInputs, 4);
    FillList(m_comboMute, muteStates, 0);
    FillList(m_comboBacklightState, backlightStates, 1);
    FillList(m_comboBacklightOffset, backlightOffsets, 2);

    int major = 0;
    int minor = 0;
    // Shows the library's version in the status field: 1 and 4 give "DLL ver:1.4.".
    QVL_Get_DLL_Version(&major, &minor);
    CString version;
    version.Format("DLL ver:%d.%d.", major, minor);
    m_editStatus.SetWindowText(version);

    // A failed connect is only reported: the read sequence still starts, and each getter that
    // fails puts "?" in its field.
    if (QVL_Connect() != QVL_OK)
        MessageBox("Connect to device failed!!!");

    // Step 0 starts the read sequence; with an elapse of 0 the first tick comes once the dialog's
    // message loop runs.
    m_nRefreshStep = 0;
    SetTimer(kReadSequenceTimer, 0, nullptr);
    return TRUE;
}

void CQuorvel_UtilityDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    // The low four bits of a system command belong to the system, so they are masked off before
    // the comparison with IDM_ABOUTBOX, whose own low bits are zero.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        // Every other command, such as move, close or minimise, goes to the default processing.
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CQuorvel_UtilityDlg::OnPaint()
{
    // The icon is drawn by hand only while the window is minimised; otherwise painting is left to
    // the default processing.
    if (IsIconic()) {
        // CPaintDC begins the paint here and ends it when dc leaves scope.
        CPaintDC dc(this);
        // Has the background under the icon erased through this DC before the icon is drawn.
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

        const int cxIcon = ::GetSystemMetrics(SM_CXICON);
        const int cyIcon = ::GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        // Centres the icon, rounding up: a client area 37 wide with a 32-wide icon gives x = (37 -
        // 32 + 1) / 2 = 3.
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CQuorvel_UtilityDlg::OnQueryDragIcon()
{
    // Given as the cursor shown while the minimised window is dragged.
    return static_cast<HCURSOR>(m_hIcon);
}

void CQuorvel_UtilityDlg::OnDestroy()
{
    CDialog::OnDestroy();
    // Both timers stop before the disconnect; a killed timer raises no further ticks.
    KillTimer(kReadSequenceTimer);
    KillTimer(kVoltagePollTimer);
    QVL_Disconnect();
}

namespace {

CString McuVersionText(int value)
{
    // At least two digits: 7 gives "QV47_R07", 123 gives "QV47_R123".
    CString text;
    text.Format("QV47_R%02d", value);
    return text;
}

// The letter 'A' + value; its low 8 bits only, so 191 gives the character
// code 0 and an empty field.
CString HwVersionText(int value)
{
    CString text;
    // 0 gives "A" and 2 gives "C".
    text.Format("%c", 65 + value);
    return text;
}

// Plain decimal, used for the version numbers, brightness, volume and the offset.
CString NumberText(int value)
{
    CString text;
    text.Format("%d", value);
    return text;
}

// The board reports millivolts.
CString VoltageText(int value)
{
    CString text;
    // Millivolts to volts with one decimal: 12340 gives "12.3 V"; the width 2 is a minimum, so
    // 5000 gives "5.0 V".
    text.Format("%2.1f V", static_cast<double>(value) / 1000.0);
    return text;
}

// The name of a value of a set that starts at `first`.
template <size_t N>
CString NameText(int value, int first, const char* const (&names)[N])
{
    // Values below first or past the last name show "Undefined": with first 1 and two names, 1 and
    // 2 are named and 3 is not.
    if (value < first || value - first >= static_cast<int>(N))
        return "Undefined";
    return names[value - first];
}

// Each of these tables must list its names in the order of the library's values from the constant
// passed as first upward, since NameText indexes by value minus that constant.
CString BacklightModeText(int value)
{
    static const char* const names[] = { "Manual", "Auto" };
    return NameText(value, QVL_BACKLIGHT_MODE_MANUAL, names);
}

CString ControlModeText(int value)
{
    // Three names, while the control-mode list offers only Auto and Manual, so a board reporting
    // Dual still gets its name.
    static const char* const names[] = { "Dual", "Auto", "Manual" };
    return NameText(value, QVL_CONTROL_MODE_DUAL, names);
}

CString VideoInputText(int value)
{
    static const char* const names[] = { "CVBS1", "CVBS2", "CVBS3", "CVBS4", "LVDS" };
    return NameText(value, QVL_VIDEO_INPUT_CVBS1, names);
}

CString MuteStateText(int value)
{
    static const char* const names[] = { "Unmute", "Mute" };
    return NameText(value, QVL_MUTE_STATE_UNMUTE, names);
}

CString BacklightStateText(int value)
{
    static const char* const names[] = { "Disable", "Enable" };
    return NameText(value, QVL_BACKLIGHT_STATE_DISABLE, names);
}

// The offset is signed: the getter sign-extends the board's byte.
CString BacklightOffsetText(int value)
{
    // Values outside -2 to 2, the range the offset list offers, show "Undefined".
    return value >= -2 && value <= 2 ? NumberText(value) : CString("Undefined");
}

} // namespace

using Dlg = CQuorvel_UtilityDlg;

// How to read one value and where to show it; Refresh serves every row.
struct CQuorvel_UtilityDlg::ReadRow {
    // Writes the value and returns QVL_OK on success; any other result marks the field "?".
    int (QVL_CALL* getter)(int* pValue);
    // A member pointer, so that the static table can name a field of whichever dialog calls
    // Refresh.
    CEdit Dlg::* field;
    CSliderCtrl Dlg::* slider;  // null: no slider follows the value
    CString (*text)(int value);
};

// In the order of the start-up read sequence: a row's index is its step.
const Dlg::ReadRow Dlg::kReadRows[] = {
    { QVL_GetMCUVersion,       &Dlg::m_editMcuVersion,        nullptr,                 McuVersionText },
    { QVL_GetHWVersion,        &Dlg::m_editHwVersion,         nullptr,                 HwVersionText },
    { QVL_GetDTPVersion,       &Dlg::m_editDtpVersion,        nullptr,                 NumberText },
    { QVL_GetBLVersion,        &Dlg::m_editBootLoaderVersion, nullptr,                 NumberText },
    { QVL_GetSupplyVoltage,    &Dlg::m_editSupplyVoltage,     nullptr,                 VoltageText },
    { QVL_GetBacklightMode,    &Dlg::m_editBacklightMode,     nullptr,                 BacklightModeText },
    { QVL_GetPanelBrightness,  &Dlg::m_editBrightness,        &Dlg::m_sliderBrightness, NumberText },
    { QVL_GetAudioVolume,      &Dlg::m_editVolume,            &Dlg::m_sliderVolume,     NumberText },
    { QVL_GetControlMode,      &Dlg::m_editControlMode,       nullptr,                 ControlModeText },
    { QVL_GetVideoInputSource, &Dlg::m_editVideoInput,        nullptr,                 VideoInputText },
    { QVL_GetMuteState,        &Dlg::m_editMute,              nullptr,                 MuteStateText },
    { QVL_GetBacklightState,   &Dlg::m_editBacklightState,    nullptr,                 BacklightStateText },
    { QVL_GetBacklightOffset,  &Dlg::m_editBacklightOffset,   nullptr,                 BacklightOffsetText },
};

namespace {
// Must equal the number of kReadRows; Refresh's static_assert checks it.
constexpr int kReadSteps = 13;
// Gap between sequence steps: thirteen steps with twelve gaps take at least 1.2 s plus the reads
// themselves.
constexpr UINT kReadGapMs = 100;
// Wait after each supply-voltage read once the sequence has ended.
constexpr UINT kVoltagePollMs = 500;
} // namespace

// Each wrapper's index is its row in kReadRows; reordering the table means renumbering these.
void Dlg::RefreshMcuVersion()        { Refresh(kReadRows[0]); }
void Dlg::RefreshHwVersion()         { Refresh(kReadRows[1]); }
void Dlg::RefreshDtpVersion()        { Refresh(kReadRows[2]); }
void Dlg::RefreshBootLoaderVersion() { Refresh(kReadRows[3]); }
void Dlg::RefreshSupplyVoltage()     { Refresh(kReadRows[4]); }
void Dlg::RefreshBacklightMode()     { Refresh(kReadRows[5]); }
void Dlg::RefreshPanelBrightness()   { Refresh(kReadRows[6]); }
void Dlg::RefreshAudioVolume()       { Refresh(kReadRows[7]); }
void Dlg::RefreshControlMode()       { Refresh(kReadRows[8]); }
void Dlg::RefreshVideoInputSource()  { Refresh(kReadRows[9]); }
void Dlg::RefreshMuteState()         { Refresh(kReadRows[10]); }
void Dlg::RefreshBacklightState()    { Refresh(kReadRows[11]); }
void Dlg::RefreshBacklightOffset()   { Refresh(kReadRows[12]); }

void Dlg::Refresh(const ReadRow& row)
{
    static_assert(sizeof kReadRows / sizeof kReadRows[0] == kReadSteps, "one row per step");
    int value = 0;
    // On failure only the field changes, to "?"; a slider keeps its last position.
    if (row.getter(&value) != QVL_OK) {
        (this->*row.field).SetWindowText("?");
        return;
    }
    (this->*row.field).SetWindowText(row.text(value));
    // Only the brightness and volume rows move a slider: a brightness of 7 writes "7" and moves
    // the thumb to 7, and since SetPos raises no WM_HSCROLL the field is set here.
    if (row.slider != nullptr)
        (this->*row.slider).SetPos(value);
}

// Each tick stops its timer before the read and arms the next one after
// it, so that a slow read is followed by a full interval.
void Dlg::OnTimer(UINT_PTR nIDEvent)
{
    // Read sequence: one row per tick, in table order.
    if (nIDEvent == kReadSequenceTimer) {
        KillTimer(kReadSequenceTimer);
        // Guards the row index, so a tick after the last step reads nothing.
        if (m_nRefreshStep >= 0 && m_nRefreshStep < kReadSteps) {
            Refresh(kReadRows[m_nRefreshStep]);
            ++m_nRefreshStep;
        }
        // After step 12 reads the offset the step becomes 13 and the voltage poll starts at once;
        // before that the next step follows 100 ms after this read.
        if (m_nRefreshStep >= kReadSteps)
            SetTimer(kVoltagePollTimer, 0, nullptr);
        else
            SetTimer(kReadSequenceTimer, kReadGapMs, nullptr);
    } else if (nIDEvent == kVoltagePollTimer) {
        KillTimer(kVoltagePollTimer);
        // Voltage poll: each read is followed by a 500 ms wait, until OnDestroy kills the timer.
        RefreshSupplyVoltage();
        SetTimer(kVoltagePollTimer, kVoltagePollMs, nullptr);
    }
    // Every tick, of these timers or another, is passed on to the base handler afterwards.
    CDialog::OnTimer(nIDEvent);
}

// A slider's position goes to the board only through its Set button.
void Dlg::OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar)
{
    // A scroll message without a control, from a window's own scroll bar, gives no sender.
    const HWND sender = pScrollBar != nullptr ? pScrollBar->GetSafeHwnd() : nullptr;
    // Mirrors the thumb into its field while dragging: moving the brightness slider to 6 shows "6"
    // without sending it.
    if (sender == m_sliderBrightness.GetSafeHwnd())
        m_editBrightness.SetWindowText(NumberText(m_sliderBrightness.GetPos()));
    if (sender == m_sliderVolume.GetSafeHwnd())
        m_editVolume.SetWindowText(NumberText(m_sliderVolume.GetPos()));
    CDialog::OnHScroll(nSBCode, nPos, pScrollBar);
}

// One Set button's source control, setter and status texts; ApplySetting serves every row.
struct CQuorvel_UtilityDlg::SetRow {
    // The value sent: the list's selected index plus `offset`, or the
    // slider's position. CB_ERR is not tested for: the library's range
    // test refuses what it makes of it.
    CComboBox Dlg::* list;     // null: the slider gives the value
    // Read only when list is null.
    CSliderCtrl Dlg::* slider;
    // Maps the list index to the library's value: -2 turns offset items 0 to 4 into -2 to 2.
    int offset;
    int (QVL_CALL* setter)(int value);
    // Status-field texts for success and failure.
    const char* success;
    const char* failure;
    // Re-reads the value after a successful set, so that the field shows what the board reports
    // rather than what was picked.
    void (Dlg::* refresh)();
};

// Row order is the Set handlers' indexes; the video input row adds 1, so item 4 (LVDS) sends 5,
// and the control mode row adds 1, so Auto sends 1 and Manual 2.
const Dlg::SetRow Dlg::kSetRows[] = {
    { &Dlg::m_comboBacklightMode, nullptr, 0, QVL_SetBacklightMode,
      "Set backlight mode success.", "Set backlight mode failed!!!", &Dlg::RefreshBacklightMode },
    { nullptr, &Dlg::m_sliderBrightness, 0, QVL_SetPanelBrightness,
      "Set Brightness success.", "Set Brightness failed!!!", &Dlg::RefreshPanelBrightness },
    { nullptr, &Dlg::m_sliderVolume, 0, QVL_SetAudioVolume,
      "Set Volume success.", "Set Volume failed!!!", &Dlg::RefreshAudioVolume },
    { &Dlg::m_comboVideoInput, nullptr, 1, QVL_SetVideoInputSource,
      "Set Video Input Source success.", "Set Video Input Source failed!!!", &Dlg::RefreshVideoInputSource },
    { &Dlg::m_comboMute, nullptr, 0, QVL_SetMuteState,
      "Set Mute State success.", "Set Mute State failed!!!", &Dlg::RefreshMuteState },
    { &Dlg::m_comboBacklightState, nullptr, 0, QVL_SetBacklightState,
      "Set Backlight State success.", "Set Backlight State failed!!!", &Dlg::RefreshBacklightState },
    { &Dlg::m_comboControlMode, nullptr, 1, QVL_SetControlMode,
      "Set Control Mode success.", "Set Control Mode failed!!!", &Dlg::RefreshControlMode },
    { &Dlg::m_comboBacklightOffset, nullptr, -2, QVL_SetBacklightOffset,
      "Set Backlight Offset success.", "Set Backlight Offset failed!!!", &Dlg::RefreshBacklightOffset },
};

// Each handler's index is its row in kSetRows.
void Dlg::OnSetBacklightMode()    { ApplySetting(kSetRows[0]); }
void Dlg::OnSetPanelBrightness()  { ApplySetting(kSetRows[1]); }
void Dlg::OnSetAudioVolume()      { ApplySetting(kSetRows[2]); }
void Dlg::OnSetVideoInputSource() { ApplySetting(kSetRows[3]); }
void Dlg::OnSetMuteState()        { ApplySetting(kSetRows[4]); }
void Dlg::OnSetBacklightState()   { ApplySetting(kSetRows[5]); }
void Dlg::OnSetControlMode()      { ApplySetting(kSetRows[6]); }
void Dlg::OnSetBacklightOffset()  { ApplySetting(kSetRows[7]); }

void Dlg::ApplySetting(const SetRow& row)
{
    // Eight rows, one per Set handler, checked at compile time.
    static_assert(sizeof kSetRows / sizeof kSetRows[0] == 8, "one row per Set button");
    // List rows send the selected index plus the offset; slider rows send the thumb position, 0 to
    // 10.
    const int value = row.list != nullptr ? (this->*row.list).GetCurSel() + row.offset
                                          : (this->*row.slider).GetPos();
    // Success reports and re-reads; failure only reports, leaving the field as it was.
    if (row.setter(value) == QVL_OK) {
        m_editStatus.SetWindowText(row.success);
        (this->*row.refresh)();
    } else {
        m_editStatus.SetWindowText(row.failure);
    }
}

void Dlg::OnLoadDefault()
{
    // A failed load is reported in a box and nothing is read.
    if (QVL_SetLoadDefault() != QVL_OK) {
        MessageBox("Load default failed!!!");
        return;
    }
    // The board needs the time to load its defaults; the offset is not
    // re-read.
    ::Sleep(1000);
    // Re-reads the seven settings only; the versions stay as read, and the voltage poll goes on by
    // itself. The one-second Sleep above holds the dialog's thread, so no message, timer ticks
    // included, is handled meanwhile.
    RefreshBacklightMode();
    RefreshPanelBrightness();
    RefreshAudioVolume();
    RefreshControlMode();
    RefreshVideoInputSource();
    RefreshMuteState();
    RefreshBacklightState();
    MessageBox("Load default success.");
}

// Saving reports nothing, success or failure.
void Dlg::OnSave()
{
    QVL_SetFlashUpdate();
}
