// FwMsgMap.h - CObject, CCmdTarget and the message-map macros.
//
// A class's message map is a table of entries searched in the order written,
// then its base class's table, and so on up to CCmdTarget. Each entry holds a
// plain function (made by a captureless lambda in the entry macro) that
// unpacks wParam/lParam and calls the handler by name.
#pragma once

#include <windows.h>

class CCmdTarget;

// Calls one entry's handler and returns the message's result.
typedef LRESULT (*FwMsgInvoker)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct FwMsgMapEntry {
    UINT nMessage;
    UINT nCode;             // WM_COMMAND only: notification code
    UINT nID;               // WM_COMMAND only: control or command id
    FwMsgInvoker pfnInvoke; // null ends the table
};

struct FwMsgMap {
    const FwMsgMap* (*pfnGetBaseMap)();
    const FwMsgMapEntry* lpEntries;
};

class CObject {
public:
    virtual ~CObject() = default;
};

class CCmdTarget : public CObject {
public:
    // The first entry for the message in this object's map chain, or null.
    // WM_COMMAND entries match on notification code and id as well.
    const FwMsgMapEntry* FindMessageEntry(UINT message, WPARAM wParam) const;
    // Runs the WM_COMMAND entry for (nID, nCode); FALSE when there is none.
    BOOL OnCmdMsg(UINT nID, UINT nCode);

protected:
    static const FwMsgMap* GetThisMessageMap();
    virtual const FwMsgMap* GetMessageMap() const;
};

#define DECLARE_MESSAGE_MAP()                                               \
protected:                                                                  \
    static const FwMsgMap* GetThisMessageMap();                             \
    const FwMsgMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                              \
    const FwMsgMap* theClass::GetMessageMap() const                         \
    {                                                                       \
        return GetThisMessageMap();                                         \
    }                                                                       \
    const FwMsgMap* theClass::GetThisMessageMap()                           \
    {                                                                       \
        using ThisClass [[maybe_unused]] = theClass;                        \
        using TheBaseClass = baseClass;                                     \
        static constexpr FwMsgMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                   \
            { 0, 0, 0, nullptr }                                            \
        };                                                                  \
        static constexpr FwMsgMap map = { &TheBaseClass::GetThisMessageMap, entries }; \
        return &map;                                                        \
    }

#define FW_INVOKER(...)                                                     \
    [](CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam) -> LRESULT {     \
        ThisClass* pThis = static_cast<ThisClass*>(pTarget);                \
        (void)pThis; (void)wParam; (void)lParam;                            \
        __VA_ARGS__                                                         \
    }

// LRESULT memberFxn(WPARAM wParam, LPARAM lParam)
#define ON_MESSAGE(message, memberFxn)                                      \
    { (message), 0, 0, FW_INVOKER(return (pThis->*(memberFxn))(wParam, lParam);) },

// void memberFxn(): WM_COMMAND with notification code 0 (menu, button)
#define ON_COMMAND(id, memberFxn)                                           \
    { WM_COMMAND, 0, (id), FW_INVOKER((pThis->*(memberFxn))(); return 0;) },

// void memberFxn()
#define ON_BN_CLICKED(id, memberFxn)                                        \
    { WM_COMMAND, BN_CLICKED, (id), FW_INVOKER((pThis->*(memberFxn))(); return 0;) },

// void OnSysCommand(UINT nID, LPARAM lParam)
#define ON_WM_SYSCOMMAND()                                                  \
    { WM_SYSCOMMAND, 0, 0, FW_INVOKER(                                      \
        pThis->OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;) },

// void OnPaint()
#define ON_WM_PAINT()                                                       \
    { WM_PAINT, 0, 0, FW_INVOKER(pThis->OnPaint(); return 0;) },

// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON()                                               \
    { WM_QUERYDRAGICON, 0, 0, FW_INVOKER(                                   \
        return reinterpret_cast<LRESULT>(pThis->OnQueryDragIcon());) },

// void OnDestroy()
#define ON_WM_DESTROY()                                                     \
    { WM_DESTROY, 0, 0, FW_INVOKER(pThis->OnDestroy(); return 0;) },

// void OnTimer(UINT_PTR nIDEvent)
#define ON_WM_TIMER()                                                       \
    { WM_TIMER, 0, 0, FW_INVOKER(                                           \
        pThis->OnTimer(static_cast<UINT_PTR>(wParam)); return 0;) },

// void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar); the bar
// is null when the message comes from the window's own scroll bar, and the
// position is the signed 16-bit value of the message.
#define ON_WM_HSCROLL()                                                     \
    { WM_HSCROLL, 0, 0, FW_INVOKER(                                         \
        CScrollBar bar;                                                     \
        bar.m_hWnd = reinterpret_cast<HWND>(lParam);                        \
        pThis->OnHScroll(LOWORD(wParam),                                    \
                         static_cast<UINT>(static_cast<short>(HIWORD(wParam))), \
                         lParam != 0 ? &bar : nullptr);                     \
        return 0;) },
