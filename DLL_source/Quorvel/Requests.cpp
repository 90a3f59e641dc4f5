#include "Requests.h"

#include "DeviceState.h"
#include "FrameCodec.h"
#include "Quorvel.h"

#include <cstdint>

namespace {

constexpr size_t kRequestBufferBytes = 128;

// How a getter turns its slot's raw value into the caller's int.
enum class Conversion { ZeroExtend, SignExtend, TimesTen };

int Convert(uint16_t raw, Conversion conversion)
{
    switch (conversion) {
    case Conversion::SignExtend:
        return static_cast<int8_t>(static_cast<uint8_t>(raw));
    case Conversion::TimesTen:
        return static_cast<int>(raw) * 10;  // the board counts in 10 mV steps
    default:
        return raw;
    }
}

void ClearSlot(ReplySlot& slot)
{
    slot.status.store(0);
    ::ResetEvent(slot.event);
}

// Builds the request of the export that owns `id`, writes it and waits for
// the reply. Called holding the request lock, with the port open.
int SendAndWait(SlotId id, const uint8_t* valueByte)
{
    const ReplyRoute& route = kReplyRoutes[id];
    uint8_t payload[kRequestBufferBytes] = {};
    unsigned length = 0;
    payload[length++] = route.group;
    payload[length++] = route.type;
    payload[length++] = route.command;
    if (valueByte != nullptr)
        payload[length++] = *valueByte;
    payload[length] = ComputeCrc8(payload, length);
    ++length;

    uint8_t frame[kRequestBufferBytes] = {};
    const int frameLength = EncodeFrame(payload, length, frame);
    DWORD written = 0;
    // The reported count is not examined: under some drivers it stays 0
    // although every byte went out.
    if (!::WriteFile(g_hComPort, frame, static_cast<DWORD>(frameLength), &written, nullptr))
        return QVL_ERR_WRITE;
    if (WaitForReply(g_replySlots[id].event) != 1)
        return QVL_ERR_TIMEOUT;
    return QVL_OK;
}

int Get(SlotId id, int* pValue, Conversion conversion = Conversion::ZeroExtend)
{
    CRequestGuard guard(g_csRequest);
    ReplySlot& slot = g_replySlots[id];
    ClearSlot(slot);
    if (g_hComPort == INVALID_HANDLE_VALUE)
        return QVL_ERR_NO_PORT;
    if (pValue == nullptr)
        return QVL_ERR_NULL_POINTER;
    const int sent = SendAndWait(id, nullptr);
    if (sent != QVL_OK)
        return sent;
    // A reply with the wrong number of value bytes sets the event but leaves
    // the status at 0.
    const int status = slot.status.load();
    if (status == 1)
        *pValue = Convert(slot.value.load(), conversion);
    return status;
}

// A setter returns the board's answer byte as it came (1 = accepted).
int Set(SlotId id, int value, int low, int high)
{
    CRequestGuard guard(g_csRequest);
    ReplySlot& slot = g_replySlots[id];
    ClearSlot(slot);
    if (g_hComPort == INVALID_HANDLE_VALUE)
        return QVL_ERR_NO_PORT;
    // Unsigned difference: values below the range wrap to large numbers, and
    // the whole int is tested, not its low byte.
    if (static_cast<uint32_t>(value) - static_cast<uint32_t>(low) >
        static_cast<uint32_t>(high - low))
        return QVL_ERR_RANGE;
    const uint8_t byte = static_cast<uint8_t>(value);
    const int sent = SendAndWait(id, &byte);
    if (sent != QVL_OK)
        return sent;
    return slot.status.load();
}

// The two action requests: load defaults sends no value byte, flash update
// a fixed 0x01.
int Trigger(SlotId id, const uint8_t* fixedValue)
{
    CRequestGuard guard(g_csRequest);
    ReplySlot& slot = g_replySlots[id];
    ClearSlot(slot);
    if (g_hComPort == INVALID_HANDLE_VALUE)
        return QVL_ERR_NO_PORT;
    const int sent = SendAndWait(id, fixedValue);
    if (sent != QVL_OK)
        return sent;
    return slot.status.load();
}

}  // namespace

int WaitForReply(HANDLE event)
{
    if (g_hComPort == INVALID_HANDLE_VALUE)
        return QVL_ERR_NO_PORT;
    switch (::WaitForSingleObject(event, kReplyTimeoutMs)) {
    case WAIT_OBJECT_0:
        return QVL_OK;
    case WAIT_TIMEOUT:
        return QVL_ERR_TIMEOUT;
    default:
        return QVL_FAILED;
    }
}

extern "C" {

QVL_API int QVL_CALL QVL_GetMCUVersion(int* pValue) { return Get(kSlotGetMcuVersion, pValue); }
QVL_API int QVL_CALL QVL_GetHWVersion(int* pValue) { return Get(kSlotGetHwVersion, pValue); }
QVL_API int QVL_CALL QVL_GetDTPVersion(int* pValue) { return Get(kSlotGetDtpVersion, pValue); }
QVL_API int QVL_CALL QVL_GetBLVersion(int* pValue) { return Get(kSlotGetBlVersion, pValue); }
QVL_API int QVL_CALL QVL_GetSupplyVoltage(int* pValue)
{
    return Get(kSlotGetSupplyVoltage, pValue, Conversion::TimesTen);
}
QVL_API int QVL_CALL QVL_GetBacklightMode(int* pValue) { return Get(kSlotGetBacklightMode, pValue); }
QVL_API int QVL_CALL QVL_GetPanelBrightness(int* pValue)
{
    return Get(kSlotGetPanelBrightness, pValue);
}
QVL_API int QVL_CALL QVL_GetAudioVolume(int* pValue) { return Get(kSlotGetAudioVolume, pValue); }
QVL_API int QVL_CALL QVL_GetControlMode(int* pValue) { return Get(kSlotGetControlMode, pValue); }
QVL_API int QVL_CALL QVL_GetVideoInputSource(int* pValue)
{
    return Get(kSlotGetVideoInputSource, pValue);
}
QVL_API int QVL_CALL QVL_GetMuteState(int* pValue) { return Get(kSlotGetMuteState, pValue); }
QVL_API int QVL_CALL QVL_GetBacklightState(int* pValue)
{
    return Get(kSlotGetBacklightState, pValue);
}
QVL_API int QVL_CALL QVL_GetBacklightOffset(int* pValue)
{
    return Get(kSlotGetBacklightOffset, pValue, Conversion::SignExtend);
}
QVL_API int QVL_CALL QVL_GetPositionX(int* pValue) { return Get(kSlotGetPositionX, pValue); }
QVL_API int QVL_CALL QVL_GetPositionY(int* pValue) { return Get(kSlotGetPositionY, pValue); }

QVL_API int QVL_CALL QVL_SetLoadDefault(void) { return Trigger(kSlotSetLoadDefault, nullptr); }
QVL_API int QVL_CALL QVL_SetFlashUpdate(void)
{
    static const uint8_t kStore = 0x01;
    return Trigger(kSlotSetFlashUpdate, &kStore);
}
QVL_API int QVL_CALL QVL_SetBacklightMode(int value) { return Set(kSlotSetBacklightMode, value, 0, 1); }
QVL_API int QVL_CALL QVL_SetPanelBrightness(int value)
{
    return Set(kSlotSetPanelBrightness, value, 0, 10);
}
QVL_API int QVL_CALL QVL_SetAudioVolume(int value) { return Set(kSlotSetAudioVolume, value, 0, 10); }
QVL_API int QVL_CALL QVL_SetControlMode(int value) { return Set(kSlotSetControlMode, value, 0, 2); }
QVL_API int QVL_CALL QVL_SetVideoInputSource(int value)
{
    return Set(kSlotSetVideoInputSource, value, 1, 5);
}
QVL_API int QVL_CALL QVL_SetMuteState(int value) { return Set(kSlotSetMuteState, value, 0, 1); }
QVL_API int QVL_CALL QVL_SetBacklightState(int value)
{
    return Set(kSlotSetBacklightState, value, 0, 1);
}
QVL_API int QVL_CALL QVL_SetBacklightOffset(int value)
{
    return Set(kSlotSetBacklightOffset, value, -2, 2);
}
QVL_API int QVL_CALL QVL_SetPositionX(int value) { return Set(kSlotSetPositionX, value, 1, 254); }
QVL_API int QVL_CALL QVL_SetPositionY(int value) { return Set(kSlotSetPositionY, value, 1, 254); }

}  // extern "C"
