// Reader.h - the reader thread: picks the board's frames out of the byte
// stream one byte at a time and files each reply in its slot.
#pragma once

#include <cstdint>

enum class FrameOutcome { Frame, NoPort, Nothing, Malformed, CrcMismatch, Overlong };

// Thread entry for _beginthreadex; the argument is ignored.
unsigned __stdcall ReaderThreadProc(void* unused);

// One reader step: read at most one frame and file it.
void ProcessIncomingFrame();

// Reads one frame from g_hComPort. The out values are written only for
// FrameOutcome::Frame; `values` must hold kMaxFrameBytes bytes.
FrameOutcome ReadFrame(uint8_t* group, uint8_t* type, uint8_t* command, uint8_t* values,
                       int* valueCount);

// The dispatchers, one per group and type.
void OnSystemReadReply(uint8_t command, const uint8_t* values, int valueCount);
void OnSystemWriteReply(uint8_t command, const uint8_t* values, int valueCount);
void OnDisplayReadReply(uint8_t command, const uint8_t* values, int valueCount);
void OnDisplayWriteReply(uint8_t command, const uint8_t* values, int valueCount);

// Starting and stopping the one reader thread (used by the connection calls).
// StartReaderThread returns 1, or -5 after closing the port when no thread
// could be created.
int StartReaderThread();
void StopReaderThread();
