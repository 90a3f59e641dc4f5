/*
 * Runs the reader thread that turns the serial byte stream into replies. ReaderThreadProc loops
 * over ProcessIncomingFrame, which gets one frame from ReadFrame and hands it, by group and type,
 * to one of four dispatchers. Each dispatcher files the reply through FileReply into its
 * g_replySlots entry and sets that slot's event, which the waiting request watches. ReadFrame
 * checks g_bReaderRunning between bytes, so a cleared flag from StopReaderThread ends the thread
 * within one byte read.
 */
#include "Reader.h"

#include "DeviceState.h"
#include "FrameCodec.h"
#include "Quorvel.h"
#include "SerialPort.h"

#include <process.h>

#include <cstring>

namespace {

bool StillRunning()
{
    return g_bReaderRunning.load() != 0;
}

// A read that fails (adapter gone, driver error) pauses like one without a
// byte: otherwise the time-critical thread would spin and starve the machine.
void PauseUnlessByte(PortRead r)
{
    if (r != PortRead::Byte)
        ::Sleep(1);
}

// Files a reply in the slot of the export that sends the same group, type
// and command; replies that no export sends are dropped.
void FileReply(uint8_t group, uint8_t type, uint8_t command, const uint8_t* values, int count)
{
    // A negative id means no export sends this group, type and command.
    const int id = FindReplySlot(group, type, command);
    if (id < 0)
        return;
    ReplySlot& slot = g_replySlots[id];
    // A reply with the wrong value count still sets the event, so the waiting request wakes at
    // once with status 0 instead of timing out.
    if (count == kReplyRoutes[id].valueBytes) {
        if (type == kTypeRead) {
            const uint16_t value =
                count == 2 ? static_cast<uint16_t>(values[0] | (values[1] << 8)) : values[0];
            slot.value.store(value);
            slot.status.store(1);
        } else {
            // A write reply's single byte is the board's answer, and it is stored as the status
            // itself.
            slot.status.store(values[0]);
        }
    }
    ::SetEvent(slot.event);
}

}  // namespace

void OnSystemReadReply(uint8_t command, const uint8_t* values, int valueCount)
{
    FileReply(kGroupSystem, kTypeRead, command, values, valueCount);
}

void OnSystemWriteReply(uint8_t command, const uint8_t* values, int valueCount)
{
    FileReply(kGroupSystem, kTypeWrite, command, values, valueCount);
}

void OnDisplayReadReply(uint8_t command, const uint8_t* values, int valueCount)
{
    FileReply(kGroupDisplay, kTypeRead, command, values, valueCount);
}

void OnDisplayWriteReply(uint8_t command, const uint8_t* values, int valueCount)
{
    FileReply(kGroupDisplay, kTypeWrite, command, values, valueCount);
}

FrameOutcome ReadFrame(uint8_t* group, uint8_t* type, uint8_t* command, uint8_t* values,
                       int* valueCount)
{
    if (g_hComPort == INVALID_HANDLE_VALUE)
        return FrameOutcome::NoPort;
    // Without pending input the 1 ms sleep keeps the reader loop from spinning.
    if (HasPendingInput() != 1) {
        ::Sleep(1);
        return FrameOutcome::Nothing;
    }

    uint8_t collected[kMaxFrameBytes] = {};
    size_t index = 0;
    if (!StillRunning())
        return FrameOutcome::Nothing;

    // Hunt for the start byte; everything before it is line noise or the
    // tail of a frame that was rejected.
    for (;;) {
        uint8_t b = 0;
        const PortRead r = ReadPortByte(&b);
        PauseUnlessByte(r);
        if (r == PortRead::Byte && b == kFrameStart)
            break;
        if (!StillRunning())
            return FrameOutcome::Nothing;
    }

    for (;;) {
        if (!StillRunning())
            return FrameOutcome::Nothing;
        uint8_t b = 0;
        const PortRead r = ReadPortByte(&b);
        PauseUnlessByte(r);
        if (r == PortRead::Byte) {
            // A second start byte restarts collection and drops the bytes of a frame whose end
            // byte was lost.
            if (b == kFrameStart) {
                index = 0;
            } else if (b == kFrameEnd) {
                break;
            } else if (index == kMaxFrameBytes) {
                return FrameOutcome::Overlong;
            } else {
                collected[index++] = b;
            }
        }
        if (!StillRunning())
            return FrameOutcome::Nothing;
    }

    uint8_t decoded[kMaxFrameBytes];
    DecodedFrame frame;
    switch (DecodeFrame(collected, index, decoded, &frame)) {
    case DecodeResult::Frame:
        break;
    case DecodeResult::CrcMismatch:
        return FrameOutcome::CrcMismatch;
    default:
        return FrameOutcome::Malformed;
    }
    *group = frame.group;
    *type = frame.type;
    *command = frame.command;
    // valueCount is at most index - 4, so the copy fits the caller's kMaxFrameBytes buffer.
    std::memcpy(values, frame.values, static_cast<size_t>(frame.valueCount));
    *valueCount = frame.valueCount;
    return FrameOutcome::Frame;
}

void ProcessIncomingFrame()
{
    if (g_hComPort == INVALID_HANDLE_VALUE)
        return;
    uint8_t group = 0;
    uint8_t type = 0;
    uint8_t command = 0;
    int count = 0;
    uint8_t values[kMaxFrameBytes] = {};
    if (ReadFrame(&group, &type, &command, values, &count) != FrameOutcome::Frame)
        return;

    // Frames of any other group or type are dropped here.
    if (group == kGroupSystem) {
        if (type == kTypeRead)
            OnSystemReadReply(command, values, count);
        else if (type == kTypeWrite)
            OnSystemWriteReply(command, values, count);
    } else if (group == kGroupDisplay) {
        if (type == kTypeRead)
            OnDisplayReadReply(command, values, count);
        else if (type == kTypeWrite)
            OnDisplayWriteReply(command, values, count);
    }
}

unsigned __stdcall ReaderThreadProc(void*)
{
    // StartReaderThread polls for this store.
    g_bReaderRunning.store(1);
    // A stop that came before this thread ran wins over the start.
    if (g_bReaderStopRequested.load())
        g_bReaderRunning.store(0);
    do {
        ProcessIncomingFrame();
    } while (StillRunning());
    _endthreadex(0);
    return 0;
}

void StopReaderThread()
{
    if (g_hReaderThread == nullptr)
        return;
    g_bReaderStopRequested.store(true);
    // Clearing the flag makes the thread leave at its next check. The infinite wait depends on
    // ReadFrame checking between bytes.
    g_bReaderRunning.store(0);
    ::WaitForSingleObject(g_hReaderThread, INFINITE);
    ::CloseHandle(g_hReaderThread);
    // Reset so that a repeated stop returns at once.
    g_hReaderThread = nullptr;
}

int StartReaderThread()
{
    // Cleared before the thread exists, so that a stop from an earlier connection cannot end the
    // new thread.
    g_bReaderStopRequested.store(false);
    g_hReaderThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, ReaderThreadProc, nullptr, 0, nullptr));
    if (g_hReaderThread == nullptr) {
        ::CloseHandle(g_hComPort);
        g_hComPort = INVALID_HANDLE_VALUE;
        return QVL_ERR_THREAD;
    }
    ::SetThreadPriority(g_hReaderThread, THREAD_PRIORITY_TIME_CRITICAL);

    const DWORD start = ::timeGetTime();
    // Waits up to 5000 ms for the thread to report that it runs. QVL_OK is returned even if that
    // time runs out.
    while (g_bReaderRunning.load() == 0) {
        if (::timeGetTime() - start > 5000)
            break;
        ::Sleep(1);
    }
    return QVL_OK;
}
