/*
 * Searches message maps. FindMessageEntry walks from the object's most derived map up through each
 * base map, and OnCmdMsg runs the WM_COMMAND entry it finds.
 */
#include "FwMsgMap.h"

const FwMsgMap* CCmdTarget::GetThisMessageMap()
{
    // The root map has only the terminating entry and no base, which ends every chain walk.
    static constexpr FwMsgMapEntry entries[] = { { 0, 0, 0, nullptr } };
    static constexpr FwMsgMap map = { nullptr, entries };
    return &map;
}

const FwMsgMap* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

const FwMsgMapEntry* CCmdTarget::FindMessageEntry(UINT message, WPARAM wParam) const
{
    const UINT code = HIWORD(wParam);
    const UINT id = LOWORD(wParam);
    for (const FwMsgMap* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const FwMsgMapEntry* entry = map->lpEntries; entry->pfnInvoke != nullptr; ++entry) {
            if (entry->nMessage != message)
                continue;
            if (message == WM_COMMAND && (entry->nCode != code || entry->nID != id))
                continue;
            return entry;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, UINT nCode)
{
    const WPARAM wParam = MAKEWPARAM(nID, nCode);
    const FwMsgMapEntry* entry = FindMessageEntry(WM_COMMAND, wParam);
    if (entry == nullptr)
        return FALSE;
    // The handler's result is dropped, and lParam is always 0 here.
    entry->pfnInvoke(this, wParam, 0);
    return TRUE;
}
