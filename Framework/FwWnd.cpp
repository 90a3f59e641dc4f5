/*
 * Wraps Win32 window, menu and paint calls for CWnd and its controls, and keeps a per-thread stack
 * of the messages being handled. FwCurrentMessage objects push themselves on construction and pop
 * on destruction, so nested sent messages unwind in order. CWnd::Default marks the innermost
 * entry, and the base On... handlers call it so the dispatcher hands the message back for default
 * processing.
 */
#include "FwWnd.h"

#include "FwApp.h"

namespace {
thread_local FwCurrentMessage* t_pInnermost = nullptr;
}

FwCurrentMessage::FwCurrentMessage(HWND hWnd, UINT message)
    : m_hWnd(hWnd), m_message(message), m_pOuter(t_pInnermost)
{
    t_pInnermost = this;
}

FwCurrentMessage::~FwCurrentMessage()
{
    // Restoring the outer entry relies on destruction in the reverse order of construction, which
    // scope-bound objects give.
    t_pInnermost = m_pOuter;
}

FwCurrentMessage* FwCurrentMessage::Innermost()
{
    return t_pInnermost;
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCSTR lpszNewItem)
{
    return ::AppendMenuA(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd)
{
    // BeginPaint here and EndPaint in the destructor work on the same window, so the object must
    // live within one WM_PAINT handler.
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd()
{
    // The main-window pointer must not outlive the object it points to.
    if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

void CWnd::SetWindowText(LPCSTR lpszString)
{
    ::SetWindowTextA(m_hWnd, lpszString);
}

void CWnd::GetWindowText(CString& rString) const
{
    const int length = ::GetWindowTextLengthA(m_hWnd);
    // One extra byte holds the NUL, and the copied count trims the string if the text shrank
    // between the two calls.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    const int copied = ::GetWindowTextA(m_hWnd, &text[0], length + 1);
    rString = CString(text.c_str(), copied > 0 ? copied : 0);
}

int CWnd::MessageBox(LPCSTR lpszText, LPCSTR lpszCaption, UINT nType)
{
    // A null caption becomes the application's name, which is itself null when no application
    // object exists.
    if (lpszCaption == nullptr)
        lpszCaption = AfxGetAppName();
    return ::MessageBoxA(m_hWnd, lpszText, lpszCaption, nType);
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer)
{
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    return ::KillTimer(m_hWnd, nIDEvent);
}

CMenu CWnd::GetSystemMenu(BOOL bRevert) const
{
    return CMenu(::GetSystemMenu(m_hWnd, bRevert));
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL,
                                               reinterpret_cast<LPARAM>(hIcon)));
}

BOOL CWnd::IsIconic() const
{
    return ::IsIconic(m_hWnd);
}

void CWnd::GetClientRect(LPRECT lpRect) const
{
    ::GetClientRect(m_hWnd, lpRect);
}

HWND CWnd::GetDlgItem(int nID) const
{
    return ::GetDlgItem(m_hWnd, nID);
}

LRESULT CWnd::Default()
{
    FwCurrentMessage* current = FwCurrentMessage::Innermost();
    // Only a message for this window is marked, so Default called during a nested message for
    // another window changes nothing.
    if (current != nullptr && current->m_hWnd == m_hWnd)
        current->m_bDefault = true;
    return 0;
}

void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnPaint() { Default(); }
// The result is a null cursor, and the request for default handling makes the dialog answer FALSE
// instead.
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) { Default(); }

void CComboBox::GetLBText(int nIndex, CString& rString) const
{
    const LRESULT length = SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex));
    // An index out of range gives CB_ERR and an empty string.
    if (length == CB_ERR) {
        rString.Empty();
        return;
    }
    std::string text(static_cast<size_t>(length) + 1, '\0');
    const LRESULT copied = SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(nIndex),
                                       reinterpret_cast<LPARAM>(&text[0]));
    rString = CString(text.c_str(), copied > 0 ? static_cast<int>(copied) : 0);
}
