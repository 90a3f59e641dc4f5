// DeviceState.h - the library's process-wide device state: the port, the
// reader thread, the request lock and the 27 reply slots with the table that
// routes each reply (group, type, command) to its slot.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

// Reply wait of every request, and the identity handshake's window.
constexpr DWORD kReplyTimeoutMs = 1000;

// The critical section lives from library load to unload.
class CRequestLock {
public:
    CRequestLock() { ::InitializeCriticalSection(&m_cs); }
    ~CRequestLock() { ::DeleteCriticalSection(&m_cs); }
    CRequestLock(const CRequestLock&) = delete;
    CRequestLock& operator=(const CRequestLock&) = delete;

    void Enter() { ::EnterCriticalSection(&m_cs); }
    void Leave() { ::LeaveCriticalSection(&m_cs); }
    CRITICAL_SECTION* Native() { return &m_cs; }

private:
    CRITICAL_SECTION m_cs;
};

// Holds the request lock for one scope: every way out leaves it exactly once.
class CRequestGuard {
public:
    explicit CRequestGuard(CRequestLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~CRequestGuard() { m_lock.Leave(); }
    CRequestGuard(const CRequestGuard&) = delete;
    CRequestGuard& operator=(const CRequestGuard&) = delete;

private:
    CRequestLock& m_lock;
};

// Where the reader leaves one export's reply. The reader writes value, then
// status, then sets the event; the owner reads them only after its wait on
// the event succeeded. Atomics keep both threads' accesses whole and visible.
struct ReplySlot {
    ReplySlot();
    ~ReplySlot();
    ReplySlot(const ReplySlot&) = delete;
    ReplySlot& operator=(const ReplySlot&) = delete;

    HANDLE event;                 // manual reset, created signalled
    std::atomic<int> status;      // getter: 1 = value filed; setter: answer byte
    std::atomic<uint16_t> value;  // getters only: the raw byte, or 16 bits
};

// The slots in table order; the index is the slot number minus one.
enum SlotId : int {
    kSlotGetMcuVersion,
    kSlotGetHwVersion,
    kSlotGetDtpVersion,
    kSlotGetBlVersion,
    kSlotGetSupplyVoltage,
    kSlotGetBacklightMode,
    kSlotGetPanelBrightness,
    kSlotGetAudioVolume,
    kSlotSetLoadDefault,
    kSlotSetBacklightMode,
    kSlotSetPanelBrightness,
    kSlotSetAudioVolume,
    kSlotSetFlashUpdate,
    kSlotGetControlMode,
    kSlotGetVideoInputSource,
    kSlotGetMuteState,
    kSlotGetBacklightState,
    kSlotGetBacklightOffset,
    kSlotGetPositionX,
    kSlotGetPositionY,
    kSlotSetControlMode,
    kSlotSetVideoInputSource,
    kSlotSetMuteState,
    kSlotSetBacklightState,
    kSlotSetBacklightOffset,
    kSlotSetPositionX,
    kSlotSetPositionY,
    kSlotCount
};

// One row per slot: the group, type and command that its export sends and
// its replies carry, and how many value bytes a well-formed reply has.
struct ReplyRoute {
    uint8_t group;
    uint8_t type;
    uint8_t command;
    uint8_t valueBytes;
};

extern const ReplyRoute kReplyRoutes[kSlotCount];

// The slot for a reply, or -1 when no export sends that request.
int FindReplySlot(uint8_t group, uint8_t type, uint8_t command);

extern HANDLE g_hComPort;                   // INVALID_HANDLE_VALUE: no port open
extern CRequestLock g_csRequest;
extern HANDLE g_hReaderThread;              // 0: no reader thread
extern std::atomic<uint8_t> g_bReaderRunning;
// Set by a stop, cleared by a start: a reader that begins to run only after
// the stop cleared g_bReaderRunning sees it and ends instead of running on.
extern std::atomic<bool> g_bReaderStopRequested;
extern ReplySlot g_replySlots[kSlotCount];
