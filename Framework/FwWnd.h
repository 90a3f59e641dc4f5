// FwWnd.h - windows and controls.
//   CRect        a RECT with its width and height
//   CMenu        a menu handle (not owned)
//   CDC          a device-context handle; CPaintDC opens and ends one WM_PAINT
//   CWnd         a window handle with the calls and default handlers of the
//                framework; a base of every dialog and control class
//   CEdit, CComboBox, CSliderCtrl, CScrollBar
//                control classes: each holds only its window handle and each
//                call is one message to the control
#pragma once

#include "FwMsgMap.h"
#include "FwString.h"

#include <commctrl.h>

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& rect) : RECT(rect) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

class CMenu {
public:
    CMenu() = default;
    explicit CMenu(HMENU hMenu) : m_hMenu(hMenu) {}
    HMENU GetSafeHmenu() const { return m_hMenu; }
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCSTR lpszNewItem = nullptr);

    HMENU m_hMenu = nullptr;
};

class CDC {
public:
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }

    HDC m_hDC = nullptr;
};

class CWnd;

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    PAINTSTRUCT m_ps;

private:
    HWND m_hWnd;
};

class CScrollBar;

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void SetWindowText(LPCSTR lpszString);
    void GetWindowText(CString& rString) const;
    // The caption defaults to the application's name; the owner is this window.
    int MessageBox(LPCSTR lpszText, LPCSTR lpszCaption = nullptr, UINT nType = MB_OK);
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);
    // A null menu when the window has no system menu.
    CMenu GetSystemMenu(BOOL bRevert) const;
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    BOOL IsIconic() const;
    void GetClientRect(LPRECT lpRect) const;
    HWND GetDlgItem(int nID) const;

    // Leaves the message being handled to the default processing: the
    // dialog manager's, which a dialog procedure can only ask for by its
    // result. So it runs after the handler has returned, not where Default()
    // is called: code after the call sees the message not yet processed, and
    // the result here is always 0, not the default processing's.
    LRESULT Default();

    HWND m_hWnd = nullptr;

protected:
    // Default handlers: each leaves its message to the default processing.
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnDestroy();
    void OnTimer(UINT_PTR nIDEvent);
    void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);

    DECLARE_MESSAGE_MAP()
};

// The message that a window procedure of the framework is handling on this
// thread. A modal loop run by a handler nests the next one inside it, so that
// Default() always marks the message of the innermost handler.
class FwCurrentMessage {
public:
    FwCurrentMessage(HWND hWnd, UINT message);
    ~FwCurrentMessage();
    FwCurrentMessage(const FwCurrentMessage&) = delete;
    FwCurrentMessage& operator=(const FwCurrentMessage&) = delete;

    bool DefaultRequested() const { return m_bDefault; }
    static FwCurrentMessage* Innermost();

private:
    friend class CWnd;
    HWND m_hWnd;
    UINT m_message;
    bool m_bDefault = false;
    FwCurrentMessage* m_pOuter;
};

class CEdit : public CWnd {
};

class CScrollBar : public CWnd {
};

class CComboBox : public CWnd {
public:
    int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    int SetCurSel(int nSelect) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(nSelect))); }
    // Inserts at nIndex (-1: at the end) without sorting, even in a sorted list.
    int InsertString(int nIndex, LPCSTR lpszString)
    {
        return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(nIndex),
                                            reinterpret_cast<LPARAM>(lpszString)));
    }
    // Adds in sorted place when the list has CBS_SORT.
    int AddString(LPCSTR lpszString)
    {
        return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszString)));
    }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    void GetLBText(int nIndex, CString& rString) const;
};

class CSliderCtrl : public CWnd {
public:
    void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE)
    {
        SendMessage(TBM_SETRANGE, static_cast<WPARAM>(bRedraw), MAKELPARAM(nMin, nMax));
    }
    int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
    int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
    // Moves the thumb and repaints; raises no WM_HSCROLL.
    void SetPos(int nPos) { SendMessage(TBM_SETPOS, TRUE, static_cast<LPARAM>(nPos)); }
    int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
};
