// FrameCodec.h - the board's payload framing and CRC-8. No Windows API here,
// so that the codec builds and is tested natively as well.
//
// Payload: group, type, command, value bytes, CRC-8 of all bytes before it.
// Frame:   0xF1, payload with 0xF0..0xF3 escaped as 0xF0 (b - 0xF0), 0xF2.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kFrameStart = 0xF1;
constexpr uint8_t kFrameEnd = 0xF2;
constexpr uint8_t kFrameEscape = 0xF0;

constexpr uint8_t kGroupSystem = 0x00;
constexpr uint8_t kGroupDisplay = 0x0C;
constexpr uint8_t kGroupIdentity = 0x03;

constexpr uint8_t kTypeRead = 2;
constexpr uint8_t kTypeWrite = 3;

// Most bytes the reader collects between a start and an end byte.
constexpr size_t kMaxFrameBytes = 1024;

// CRC-8, polynomial 0x5A, initial value 0, MSB first, no reflection, no final XOR.
extern const uint8_t kCrc8NibbleTable[16];
uint8_t ComputeCrc8(const uint8_t* data, unsigned length);

// Writes the frame of `length` payload bytes (CRC included) and returns its
// length. `frame` must hold at least 2 * length + 2 bytes.
int EncodeFrame(const uint8_t* payload, unsigned length, uint8_t* frame);

enum class DecodeResult { Frame, BadEscape, TooShort, CrcMismatch };

struct DecodedFrame {
    uint8_t group;
    uint8_t type;
    uint8_t command;
    const uint8_t* values;  // points into the caller's decode buffer
    int valueCount;
};

// Unescapes, checks and splits the `count` bytes collected between a start
// and an end byte. `decoded` must hold at least `count` bytes; `out` is
// written only for DecodeResult::Frame.
DecodeResult DecodeFrame(const uint8_t* collected, size_t count, uint8_t* decoded,
                         DecodedFrame* out);
