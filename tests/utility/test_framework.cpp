// The framework in-process: message maps, the dialog-procedure result rules,
// default processing (also from inside a nested modal loop), how a modal
// dialog ends, data exchange, the control classes and the application object.
// Each dialog test runs a script inside the dialog's own modal loop.
#include "Framework.h"
#include "fw_test_resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT kRunScript = WM_APP + 1;
// Private messages, each mapped to handlers that test one rule of the message map: kFirstWins has
// two entries, kShadowed one in each class, kBaseOnly one only in the base class, and kResult
// returns a value other than 0 or 1.
constexpr UINT kFirstWins = WM_APP + 2;
constexpr UINT kShadowed = WM_APP + 3;
constexpr UINT kBaseOnly = WM_APP + 4;
constexpr UINT kResult = WM_APP + 5;
// Has no entry in either map, so SendMessage gets whatever the default processing returns; the
// test expects 0.
constexpr UINT kUnmapped = WM_APP + 6;
// A command id that no dialog entry handles and only TestApp's map does, so it shows unhandled
// commands passing from the dialog on to the application object.
constexpr UINT kAppCommand = 40001;
// Counted by OnTimer; the nested-loop test sets it to fire every 20 ms.
constexpr UINT_PTR kTickTimer = 7;
// Ends a dialog that a fault keeps open, so that the test fails, not hangs.
constexpr UINT_PTR kWatchdogTimer = 8;
// DoModal's result when the watchdog fires; no case expects it, so a hang turns into a failed
// expectation.
constexpr int kWatchdogResult = -77;

// Application object of the test executable, kept as the single global g_app, which
// ApplicationObject expects AfxGetApp to return.
class TestApp : public CWinApp {
public:
    // Lives across tests, so tests compare it with a value taken before they run.
    int m_appCommands = 0;
    void OnAppCommand() { ++m_appCommands; }
    using CWinApp::SetRegistryKey;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestApp, CWinApp)
    ON_COMMAND(kAppCommand, &TestApp::OnAppCommand)
END_MESSAGE_MAP()

TestApp g_app;

// Dialog on template IDD_FW_TEST whose behaviour each test supplies as callbacks: m_script runs
// inside the modal loop, m_beforeInit runs before data exchange, and m_beforeSysCommand runs on
// each system command, while the counters record what the handlers saw.
class ScriptedDialog : public CDialog {
public:
    using Script = std::function<void(ScriptedDialog&)>;
    explicit ScriptedDialog(Script script) : CDialog(IDD_FW_TEST), m_script(std::move(script)) {}

    CEdit m_edit;
    CComboBox m_combo;
    CSliderCtrl m_slider;
    Script m_script;
    // Called by OnSysCommand before it passes the command on.
    std::function<void(ScriptedDialog&, UINT)> m_beforeSysCommand;
    // Called by OnInitDialog before the data exchange.
    Script m_beforeInit;

    // Set by OnInitDialog only when all three members hold this run's control handles; tests reset
    // it before each DoModal.
    bool m_boundAtInit = false;
    int m_clicks = 0;
    int m_destroys = 0;
    // Atomic because the closer thread in the nested-loop test reads it while the dialog thread
    // increments it.
    std::atomic<int> m_ticks{0};
    std::vector<std::pair<HWND, UINT>> m_scrolls;  // (sending bar or null, position)
    // Stock objects, so neither needs freeing; their values are what the WM_CTLCOLORDLG and
    // WM_QUERYDRAGICON cases expect back unchanged.
    HBRUSH m_brush = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    HICON m_icon = LoadIcon(nullptr, IDI_APPLICATION);

protected:
    // Binds the three members to their controls by id; m_boundAtInit checks the effect right after
    // CDialog::OnInitDialog returns.
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, IDC_FW_EDIT, m_edit);
        DDX_Control(pDX, IDC_FW_COMBO, m_combo);
        DDX_Control(pDX, IDC_FW_SLIDER, m_slider);
    }
    BOOL OnInitDialog() override {
        // Runs before the base call, so a test can plant a stale handle in a member before the
        // binding replaces it.
        if (m_beforeInit) m_beforeInit(*this);
        CDialog::OnInitDialog();
        // Each member must equal this dialog's control, and the null check rules out a false match
        // when GetDlgItem and the members are all null.
        m_boundAtInit = m_edit.m_hWnd == GetDlgItem(IDC_FW_EDIT) &&
                        m_combo.m_hWnd == GetDlgItem(IDC_FW_COMBO) &&
                        m_slider.m_hWnd == GetDlgItem(IDC_FW_SLIDER) && m_edit.m_hWnd != nullptr;
        // Posted rather than called, so the script runs from the modal loop after WM_INITDIALOG is
        // done, and its SendMessage calls go through the message map.
        PostMessage(kRunScript);
        // After 20 s OnTimer ends the dialog with kWatchdogResult, so a script that never ends it
        // fails instead of hanging.
        SetTimer(kWatchdogTimer, 20000);
        return TRUE;
    }
    LRESULT OnRunScript(WPARAM, LPARAM) {
        if (m_script) m_script(*this);
        return 0;
    }
    // The test expects 1, so the first matching entry in map order handles the message and the
    // second entry is never reached.
    LRESULT OnFirstA(WPARAM, LPARAM) { return 1; }
    LRESULT OnFirstB(WPARAM, LPARAM) { return 99; }
    // DerivedDialog's own kShadowed entry, which returns 2, must be found before this base entry.
    LRESULT OnShadowedInBase(WPARAM, LPARAM) { return 98; }
    LRESULT OnBaseOnly(WPARAM, LPARAM) { return 3; }
    // 42 is neither TRUE nor FALSE, so the case shows the handler's result reaching SendMessage
    // through DWLP_MSGRESULT.
    LRESULT OnResult(WPARAM, LPARAM) { return 42; }
    // The test expects the brush and the icon to come back unchanged as SendMessage's result.
    LRESULT OnCtlColorDlg(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_brush); }
    HCURSOR OnQueryDragIcon() { return static_cast<HCURSOR>(m_icon); }
    void OnButton() { ++m_clicks; }
    // The hook runs first and the base call after it, so SC_CLOSE still closes the dialog even
    // after the hook has run a nested message box.
    void OnSysCommand(UINT nID, LPARAM lParam) {
        if (m_beforeSysCommand) m_beforeSysCommand(*this, nID);
        CDialog::OnSysCommand(nID, lParam);
    }
    // Both ids go on to the base afterwards, and the nested-loop test relies on each tick being
    // defaulted.
    void OnTimer(UINT_PTR nIDEvent) {
        if (nIDEvent == kTickTimer) ++m_ticks;
        if (nIDEvent == kWatchdogTimer) EndDialog(kWatchdogResult);
        CDialog::OnTimer(nIDEvent);
    }
    // lParam 0 gives a null bar; the test expects the slider's own handle back for the trackbar
    // notification.
    void OnHScroll(UINT, UINT nPos, CScrollBar* pScrollBar) {
        m_scrolls.emplace_back(pScrollBar != nullptr ? pScrollBar->m_hWnd : nullptr, nPos);
    }
    // Each run in WaysToEndTheModalLoop expects exactly one destruction.
    void OnDestroy() {
        ++m_destroys;
        CDialog::OnDestroy();
    }

    DECLARE_MESSAGE_MAP()
};

// Entries are searched in this order, so of the two kFirstWins entries only the first is reached.
BEGIN_MESSAGE_MAP(ScriptedDialog, CDialog)
    ON_MESSAGE(kRunScript, &ScriptedDialog::OnRunScript)
    ON_MESSAGE(kFirstWins, &ScriptedDialog::OnFirstA)
    ON_MESSAGE(kFirstWins, &ScriptedDialog::OnFirstB)
    ON_MESSAGE(kShadowed, &ScriptedDialog::OnShadowedInBase)
    ON_MESSAGE(kBaseOnly, &ScriptedDialog::OnBaseOnly)
    ON_MESSAGE(kResult, &ScriptedDialog::OnResult)
    ON_MESSAGE(WM_CTLCOLORDLG, &ScriptedDialog::OnCtlColorDlg)
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_FW_BUTTON, &ScriptedDialog::OnButton)
    ON_WM_SYSCOMMAND()
    ON_WM_TIMER()
    ON_WM_HSCROLL()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

class DerivedDialog : public ScriptedDialog {
public:
    using ScriptedDialog::ScriptedDialog;

protected:
    // Its 2 must win over the base's 98, because the derived map is searched before the chained
    // base map.
    LRESULT OnShadowed(WPARAM, LPARAM) { return 2; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DerivedDialog, ScriptedDialog)
    ON_MESSAGE(kShadowed, &DerivedDialog::OnShadowed)
END_MESSAGE_MAP()

// The control that keys go to: the focus, or the first control when the
// display gave the dialog no focus.
HWND FocusOf(ScriptedDialog& d) {
    // Falls back to the edit control when no window of this thread has the focus.
    HWND focus = GetFocus();
    return focus != nullptr ? focus : d.GetDlgItem(IDC_FW_EDIT);
}

// Finds a message box owned by a window of the thread.
BOOL CALLBACK FindOwnedBox(HWND w, LPARAM p) {
    // A window of the message-box class that has an owner; requiring the owner skips unowned
    // dialogs of the thread.
    char cls[32] = {};
    GetClassNameA(w, cls, sizeof cls);
    if (std::string(cls) == "#32770" && GetWindow(w, GW_OWNER) != nullptr) {
        *reinterpret_cast<HWND*>(p) = w;
        // FALSE stops the enumeration at the first match, with the handle stored through p.
        return FALSE;
    }
    return TRUE;
}

// Reads the text through the in-process wrapper, because the test runs in the dialog's own
// process.
std::string Text(const CWnd& wnd) {
    CString text;
    wnd.GetWindowText(text);
    return text.GetString();
}

class Framework : public ::testing::Test {
protected:
    // Runs once before the suite: registers the common-control classes, which the template's
    // trackbar needs, and initialises the framework with the executable's module, which gives the
    // application name the tests expect.
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        AfxWinInit(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL);
    }
};

// Each message is sent from inside the modal loop and its result recorded; the comparisons run
// after DoModal returns.
TEST_F(Framework, MapEntriesAndResultRules) {
    struct Case {
        const char* what;
        UINT message;
        LRESULT expected;
    };
    std::vector<std::pair<const Case*, LRESULT>> seen;
    // The script is assigned after construction because it refers to cases, and cases need dlg's
    // brush and icon for their expected values.
    DerivedDialog dlg(nullptr);
    const Case cases[] = {
        {"first of two entries wins", kFirstWins, 1},
        {"derived entry before base entry", kShadowed, 2},
        {"base entry reached through the chain", kBaseOnly, 3},
        {"result through DWLP_MSGRESULT", kResult, 42},
        {"WM_CTLCOLORDLG returned directly", WM_CTLCOLORDLG, reinterpret_cast<LRESULT>(dlg.m_brush)},
        {"WM_QUERYDRAGICON returned directly", WM_QUERYDRAGICON, reinterpret_cast<LRESULT>(dlg.m_icon)},
        {"no entry: the dialog manager's 0", kUnmapped, 0},
    };
    dlg.m_script = [&](ScriptedDialog& d) {
        for (const Case& c : cases) seen.emplace_back(&c, d.SendMessage(c.message, 0, 0));
        d.EndDialog(5);
    };
    EXPECT_EQ(dlg.DoModal(), 5);
    // ASSERT first, so a script that stopped early never leaves the loop below reading missing
    // results.
    ASSERT_EQ(seen.size(), std::size(cases));
    for (const auto& [c, result] : seen) EXPECT_EQ(result, c->expected) << c->what;
}

// Only the BN_CLICKED pair with the button's id reaches OnButton, once sent directly and once
// raised by BM_CLICK; BN_SETFOCUS has the wrong code and the edit's id names the wrong control.
TEST_F(Framework, CommandsMatchIdAndCodeThenGoToTheApplication) {
    // Taken before the run, since g_app keeps its count across tests.
    const int appCommandsBefore = g_app.m_appCommands;
    ScriptedDialog dlg([](ScriptedDialog& d) {
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_FW_BUTTON, BN_CLICKED), 0);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_FW_BUTTON, BN_SETFOCUS), 0);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_FW_EDIT, BN_CLICKED), 0);
        ::SendMessageA(d.GetDlgItem(IDC_FW_BUTTON), BM_CLICK, 0, 0);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(kAppCommand, 0), 0);
        d.EndDialog(IDOK);
    });
    dlg.DoModal();
    EXPECT_EQ(dlg.m_clicks, 2) << "the direct BN_CLICKED and the real click";
    EXPECT_EQ(g_app.m_appCommands, appCommandsBefore + 1);
}

// Enter and Esc reach the dialog as IDOK and IDCANCEL through the dialog
// manager; the close box is SC_CLOSE, which passes through OnSysCommand to
// the default processing.
TEST_F(Framework, WaysToEndTheModalLoop) {
    struct Case {
        const char* what;
        std::function<void(ScriptedDialog&)> act;
        INT_PTR expected;
    };
    // Keys are posted as WM_KEYDOWN to the focus, so they pass through the modal loop's keyboard
    // handling and not straight to the dialog.
    const Case cases[] = {
        {"Enter", [](ScriptedDialog& d) { PostMessageA(FocusOf(d), WM_KEYDOWN, VK_RETURN, 0); }, IDOK},
        {"Esc", [](ScriptedDialog& d) { PostMessageA(FocusOf(d), WM_KEYDOWN, VK_ESCAPE, 0); }, IDCANCEL},
        {"close box", [](ScriptedDialog& d) { d.PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL},
        {"WM_CLOSE", [](ScriptedDialog& d) { d.PostMessage(WM_CLOSE); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<UINT> sysCommands;
        ScriptedDialog dlg(c.act);
        // The low four bits of a WM_SYSCOMMAND code are used by the system, so they are masked off
        // before the code is recorded.
        dlg.m_beforeSysCommand = [&](ScriptedDialog&, UINT nID) { sysCommands.push_back(nID & 0xFFF0); };
        EXPECT_EQ(dlg.DoModal(), c.expected);
        EXPECT_EQ(dlg.m_destroys, 1);
        // The object must no longer hold the destroyed window's handle.
        EXPECT_EQ(dlg.m_hWnd, nullptr) << "detached once destroyed";
        // Only this case sends WM_SYSCOMMAND, so only here is the recorded list checked.
        if (std::string(c.what) == "close box") {
            EXPECT_EQ(sysCommands, std::vector<UINT>{SC_CLOSE});
        }
    }
}

// A handler that runs a message box: the box's loop delivers the dialog's
// timer ticks (each defaulted by the base OnTimer), and once the box is
// gone the handler's own default processing still acts on its message.
TEST_F(Framework, DefaultProcessingAfterANestedModalLoop) {
    std::string caption;
    HWND owner = nullptr;
    HWND dialogHwnd = nullptr;
    int ticksDuringBox = 0;
    std::thread closer;
    // The script starts the 20 ms tick and posts SC_CLOSE; the hook then opens a message box
    // before the base handles the close.
    ScriptedDialog dlg([](ScriptedDialog& d) {
        d.SetTimer(kTickTimer, 20);
        d.PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    dlg.m_beforeSysCommand = [&](ScriptedDialog& d, UINT) {
        // Only ticks that arrive after this point count toward ticksDuringBox.
        const int ticksBefore = d.m_ticks;
        dialogHwnd = d.m_hWnd;
        const DWORD dialogThread = GetCurrentThreadId();
        // Polls every 10 ms, up to 500 times, for the box, records its caption and owner, waits
        // for three more ticks, then dismisses the box; it captures this frame's locals and d by
        // reference.
        closer = std::thread([&, ticksBefore, dialogThread] {
            HWND box = nullptr;
            for (int i = 0; i < 500 && box == nullptr; ++i) {
                Sleep(10);
                EnumThreadWindows(dialogThread, FindOwnedBox, reinterpret_cast<LPARAM>(&box));
            }
            // Without a box, caption stays empty and the test fails on it.
            if (box == nullptr) return;
            char text[256] = {};
            SendMessageA(box, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
            caption = text;
            owner = GetWindow(box, GW_OWNER);
            // Waits up to 300 × 10 ms for three ticks delivered while the box is open.
            for (int i = 0; i < 300 && d.m_ticks < ticksBefore + 3; ++i) Sleep(10);
            // WM_COMMAND with IDOK ends the box as its OK button would.
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        });
        d.MessageBox("Nested");
        ticksDuringBox = d.m_ticks - ticksBefore;
        // Joined before the hook returns, because the thread refers to this frame's locals.
        closer.join();
    };
    // IDCANCEL shows the base OnSysCommand still closed the dialog after the nested loop ended.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL) << "SC_CLOSE still closed the dialog";
    EXPECT_EQ(caption, "utility_framework_test") << "the application's name";
    EXPECT_EQ(owner, dialogHwnd) << "owned by the dialog";
    EXPECT_GE(ticksDuringBox, 3);
}

// Each run binds the members to its own controls, whatever handles they
// kept from the run before: windows since destroyed, or a handle value that
// has come back for another control of the dialog (a destroyed window's
// value can be given out again; the button stands in for such a window).
TEST_F(Framework, DataExchangeBindsAgainOnEachRun) {
    struct Run {
        const char* what;
        ScriptedDialog::Script beforeInit;
    };
    const Run runs[] = {
        {"first run", nullptr},
        {"second run, the first run's windows destroyed", nullptr},
        {"third run, the edit's handle now another control's",
         [](ScriptedDialog& d) { d.m_edit.m_hWnd = d.GetDlgItem(IDC_FW_BUTTON); }},
    };
    // One object reused over all runs, so the members keep the previous run's handles.
    ScriptedDialog dlg([](ScriptedDialog& d) { d.EndDialog(IDOK); });
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        dlg.m_beforeInit = run.beforeInit;
        dlg.m_boundAtInit = false;
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_TRUE(dlg.m_boundAtInit) << "bound to this run's controls";
    }
}

TEST_F(Framework, ControlClasses) {
    std::vector<std::string> items;
    // Start values that none of the expectations accept, so a script that never ran shows up as
    // mismatches.
    int selection = -2, afterAdd = -2;
    int sliderMin = -1, sliderMax = -1, clamped = -1, atEight = -1;
    std::string edited;
    size_t scrollsAfterSetPos = 99;
    HWND sliderHwnd = nullptr;
    ScriptedDialog dlg([&](ScriptedDialog& d) {
        d.m_combo.ResetContent();
        const char* const order[] = {"Manual", "Auto", "Beta"};
        // InsertString places each item at the given index, so the read-back order is Manual,
        // Auto, Beta even in a sorted list.
        for (int i = 0; i < 3; ++i) d.m_combo.InsertString(i, order[i]);
        d.m_combo.SetCurSel(1);
        selection = d.m_combo.GetCurSel();
        for (int i = 0; i < d.m_combo.GetCount(); ++i) {
            CString item;
            d.m_combo.GetLBText(i, item);
            items.push_back(item.GetString());
        }
        // AddString sorts "Alpha" in before "Auto", giving index 0.
        afterAdd = d.m_combo.AddString("Alpha");

        d.m_slider.SetRange(0, 10, FALSE);
        sliderMin = d.m_slider.GetRangeMin();
        sliderMax = d.m_slider.GetRangeMax();
        d.m_slider.SetPos(8);
        atEight = d.m_slider.GetPos();
        // 15 is past the range maximum, so the position is expected to be clamped to 10.
        d.m_slider.SetPos(15);
        clamped = d.m_slider.GetPos();
        // Taken before the two sends below, so it counts only scrolls raised by SetPos.
        scrollsAfterSetPos = d.m_scrolls.size();
        sliderHwnd = d.m_slider.m_hWnd;
        // The high word of wParam carries position 4 and lParam the slider's handle; the next send
        // has lParam 0, which OnHScroll records as a null bar.
        d.SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 4), reinterpret_cast<LPARAM>(sliderHwnd));
        d.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_LINELEFT, 0), 0);

        d.m_edit.SetWindowText("DLL ver:1.4.");
        edited = Text(d.m_edit);
        d.EndDialog(IDOK);
    });
    dlg.DoModal();
    EXPECT_EQ(items, (std::vector<std::string>{"Manual", "Auto", "Beta"})) << "inserted unsorted";
    EXPECT_EQ(selection, 1);
    EXPECT_EQ(afterAdd, 0) << "AddString sorts into a CBS_SORT list";
    EXPECT_EQ(sliderMin, 0);
    EXPECT_EQ(sliderMax, 10);
    EXPECT_EQ(atEight, 8);
    EXPECT_EQ(clamped, 10);
    EXPECT_EQ(scrollsAfterSetPos, 0u) << "SetPos raises no WM_HSCROLL";
    // In the order sent: the slider with 4, then no bar with 0.
    const std::vector<std::pair<HWND, UINT>> scrolls = {{sliderHwnd, 4}, {nullptr, 0}};
    EXPECT_EQ(dlg.m_scrolls, scrolls);
    EXPECT_EQ(edited, "DLL ver:1.4.");
}

TEST_F(Framework, SystemMenuAppend) {
    std::vector<std::string> lastItems;
    ScriptedDialog dlg([&](ScriptedDialog& d) {
        // FALSE returns the window's own copy of the menu, which can be changed.
        CMenu menu = d.GetSystemMenu(FALSE);
        EXPECT_NE(menu.GetSafeHmenu(), nullptr);
        const int before = GetMenuItemCount(menu.m_hMenu);
        menu.AppendMenu(MF_SEPARATOR);
        menu.AppendMenu(MF_STRING, 0x0010, "&About...");
        EXPECT_EQ(GetMenuItemCount(menu.m_hMenu), before + 2);
        // The new item sits at position before+1, after the separator.
        EXPECT_EQ(GetMenuItemID(menu.m_hMenu, before + 1), 0x0010u);
        char text[64] = {};
        // Looked up by command id; the ampersand is kept in the text that comes back.
        GetMenuStringA(menu.m_hMenu, 0x0010, text, sizeof text, MF_BYCOMMAND);
        lastItems.push_back(text);
        d.EndDialog(IDOK);
    });
    dlg.DoModal();
    EXPECT_EQ(lastItems, std::vector<std::string>{"&About..."});
}

TEST_F(Framework, ApplicationObject) {
    EXPECT_EQ(AfxGetApp(), &g_app);
    // With no title string resource, the name comes from the executable's file name.
    EXPECT_STREQ(AfxGetAppName(), "utility_framework_test") << "the executable's name, no title string";
    EXPECT_STREQ(g_app.m_pszExeName, "utility_framework_test");
    // Stored as given, and it is expected to make the profile name the executable's name.
    g_app.SetRegistryKey("Local AppWizard-Generated Applications");
    EXPECT_STREQ(g_app.m_pszRegistryKey, "Local AppWizard-Generated Applications");
    EXPECT_STREQ(g_app.m_pszProfileName, "utility_framework_test");
    EXPECT_TRUE(g_app.InitInstance());

    {
        // The inner scope lets the object's destruction be observed clearing m_pMainWnd.
        ScriptedDialog dlg(nullptr);
        g_app.m_pMainWnd = &dlg;
        EXPECT_EQ(AfxGetMainWnd(), &dlg);
    }
    EXPECT_EQ(g_app.m_pMainWnd, nullptr) << "cleared when the window object goes";

    // WM_QUIT is already queued, so Run's loop stops at once and returns its code.
    PostQuitMessage(7);
    EXPECT_EQ(g_app.Run(), 7) << "WM_QUIT's code through ExitInstance";
}

// The names come from the module that AfxWinInit is given, whatever the
// length of its path: here a copy of Quorvel.dll, mapped but not run, at a
// path longer than MAX_PATH.
TEST_F(Framework, ApplicationNameFromAPathLongerThanMaxPath) {
    wchar_t cwd[MAX_PATH] = {};
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, cwd), 0u);
    const std::wstring root = std::wstring(L"\\\\?\\") + cwd + L"\\long-path-test";
    std::vector<std::wstring> dirs = {root};
    for (int i = 0; i < 6; ++i)
        dirs.push_back(dirs.back() + L"\\a-directory-name-of-fifty-characters-0123456789-" + std::to_wstring(i));
    const std::wstring module = dirs.back() + L"\\LongPathModule.dll";
    // The destructor deletes the file and then the directories deepest first on every exit, a
    // failed ASSERT included; dirs and module are declared before it and so outlive it.
    struct Cleanup {
        const std::vector<std::wstring>& dirs;
        const std::wstring& module;
        ~Cleanup() {
            DeleteFileW(module.c_str());
            for (auto dir = dirs.rbegin(); dir != dirs.rend(); ++dir) RemoveDirectoryW(dir->c_str());
        }
    } cleanup{dirs, module};
    // Results are not checked here; a failure shows in the CopyFileW assertion.
    for (const std::wstring& dir : dirs) CreateDirectoryW(dir.c_str(), nullptr);
    // FALSE lets the copy replace a file left at that path.
    ASSERT_TRUE(CopyFileW(L"Quorvel.dll", module.c_str(), FALSE)) << GetLastError();
    // DONT_RESOLVE_DLL_REFERENCES maps the file without running its entry point or loading its
    // imports.
    HMODULE hModule = LoadLibraryExW(module.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(hModule, nullptr) << GetLastError();
    wchar_t path[1024] = {};
    // Confirms the fixture really exceeds MAX_PATH; otherwise the test would prove nothing.
    EXPECT_GT(GetModuleFileNameW(hModule, path, 1024), static_cast<DWORD>(MAX_PATH)) << "the fixture's path";

    // Cleared so AfxWinInit derives the name from the given module instead of keeping the one
    // already set.
    g_app.m_pszAppName = nullptr;
    AfxWinInit(hModule, nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL);
    // Copied into strings before the next AfxWinInit can replace what the pointers refer to; a
    // null pointer becomes "(null)".
    const std::string appName = AfxGetAppName() != nullptr ? AfxGetAppName() : "(null)";
    const std::string exeName = g_app.m_pszExeName != nullptr ? g_app.m_pszExeName : "(null)";
    g_app.m_pszAppName = nullptr;
    // Points the framework back at the executable, so later tests see their own name.
    AfxWinInit(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL);
    EXPECT_STREQ(AfxGetAppName(), "utility_framework_test") << "back to the test's own";

    FreeLibrary(hModule);
    EXPECT_EQ(appName, "LongPathModule");
    EXPECT_EQ(exeName, "LongPathModule");
}

TEST(FrameworkStrings, FormatAndLoadString) {
    CString s;
    s.Format("DLL ver:%d.%d.", 1, 4);
    EXPECT_STREQ(s, "DLL ver:1.4.");
    const std::string longText(5000, 'x');
    // A 5000-character argument checks that Format's output is not cut to a fixed buffer.
    s.Format("%s!", longText.c_str());
    EXPECT_EQ(s.GetLength(), 5001) << "not truncated";
    EXPECT_TRUE(s.LoadString(IDS_FW_LOADED));
    EXPECT_STREQ(s, "Loaded text");
    std::string tens;
    // 500 runs of ten digits make 5000 characters, and with "end" added that is the 5003 expected.
    for (int i = 0; i < 500; ++i) tens += "0123456789";
    EXPECT_TRUE(s.LoadString(IDS_FW_LONG));
    EXPECT_EQ(s.GetLength(), 5003) << "the whole string";
    // Compares only the tail from index 4000 onward, the part past 4000 characters.
    EXPECT_EQ(std::string(s).substr(4000), (tens + "end").substr(4000)) << "past 4000 characters";
    // This test's resources have no string 0xE000, so the load is expected to fail and leave the
    // string empty.
    EXPECT_FALSE(s.LoadString(0xE000));
    EXPECT_TRUE(s.IsEmpty());
}

}  // namespace
