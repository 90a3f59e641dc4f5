#include "DeviceState.h"

#include "FrameCodec.h"

const ReplyRoute kReplyRoutes[kSlotCount] = {
    {kGroupSystem, kTypeRead, 0x01, 1},   // QVL_GetMCUVersion
    {kGroupSystem, kTypeRead, 0x02, 1},   // QVL_GetHWVersion
    {kGroupSystem, kTypeRead, 0x03, 1},   // QVL_GetDTPVersion
    {kGroupSystem, kTypeRead, 0x04, 1},   // QVL_GetBLVersion
    {kGroupSystem, kTypeRead, 0x0B, 2},   // QVL_GetSupplyVoltage, low byte first
    {kGroupSystem, kTypeRead, 0x0D, 1},   // QVL_GetBacklightMode
    {kGroupSystem, kTypeRead, 0x14, 1},   // QVL_GetPanelBrightness
    {kGroupSystem, kTypeRead, 0x1E, 1},   // QVL_GetAudioVolume
    {kGroupSystem, kTypeWrite, 0x08, 1},  // QVL_SetLoadDefault
    {kGroupSystem, kTypeWrite, 0x0D, 1},  // QVL_SetBacklightMode
    {kGroupSystem, kTypeWrite, 0x14, 1},  // QVL_SetPanelBrightness
    {kGroupSystem, kTypeWrite, 0x1E, 1},  // QVL_SetAudioVolume
    {kGroupSystem, kTypeWrite, 0x20, 1},  // QVL_SetFlashUpdate
    {kGroupDisplay, kTypeRead, 0x0D, 1},  // QVL_GetControlMode
    {kGroupDisplay, kTypeRead, 0x02, 1},  // QVL_GetVideoInputSource
    {kGroupDisplay, kTypeRead, 0x05, 1},  // QVL_GetMuteState
    {kGroupDisplay, kTypeRead, 0x09, 1},  // QVL_GetBacklightState
    {kGroupDisplay, kTypeRead, 0x0C, 1},  // QVL_GetBacklightOffset
    {kGroupDisplay, kTypeRead, 0x0E, 1},  // QVL_GetPositionX
    {kGroupDisplay, kTypeRead, 0x0F, 1},  // QVL_GetPositionY
    {kGroupDisplay, kTypeWrite, 0x0D, 1}, // QVL_SetControlMode
    {kGroupDisplay, kTypeWrite, 0x02, 1}, // QVL_SetVideoInputSource
    {kGroupDisplay, kTypeWrite, 0x05, 1}, // QVL_SetMuteState
    {kGroupDisplay, kTypeWrite, 0x09, 1}, // QVL_SetBacklightState
    {kGroupDisplay, kTypeWrite, 0x0C, 1}, // QVL_SetBacklightOffset
    {kGroupDisplay, kTypeWrite, 0x0E, 1}, // QVL_SetPositionX
    {kGroupDisplay, kTypeWrite, 0x0F, 1}, // QVL_SetPositionY
};

int FindReplySlot(uint8_t group, uint8_t type, uint8_t command)
{
    for (int i = 0; i < kSlotCount; ++i) {
        const ReplyRoute& r = kReplyRoutes[i];
        if (r.group == group && r.type == type && r.command == command)
            return i;
    }
    return -1;
}

ReplySlot::ReplySlot()
    : event(::CreateEventA(nullptr, TRUE, TRUE, nullptr)), status(0), value(0)
{
}

ReplySlot::~ReplySlot()
{
    ::CloseHandle(event);
}

// Defined in this order in one file: the lock is built first and released
// last, the slots are built in table order and released the other way.
HANDLE g_hComPort = INVALID_HANDLE_VALUE;
HANDLE g_hReaderThread = nullptr;
std::atomic<uint8_t> g_bReaderRunning{0};
std::atomic<bool> g_bReaderStopRequested{false};
CRequestLock g_csRequest;
ReplySlot g_replySlots[kSlotCount];
