// SimWire.h - the simulator's own frame coding, written apart from the
// library's codec so that a fault in one is not mirrored by the other.
//
// Payload: group, type, command, value bytes, CRC-8 (poly 0x5A, init 0,
// MSB first) of the bytes before it. Frame: F1, the payload with each byte
// F0..F3 sent as F0 (b - F0), F2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kStart = 0xF1;
constexpr uint8_t kEnd = 0xF2;
constexpr uint8_t kEscape = 0xF0;
// Most bytes between a start and an end byte that the library accepts.
constexpr size_t kMaxCollected = 1024;

// Bit by bit, unlike the library's nibble table.
uint8_t Crc8(const uint8_t* data, size_t length);
inline uint8_t Crc8(const Bytes& data) { return Crc8(data.data(), data.size()); }

// The frame of `payload` (CRC already appended): F1, escaped bytes, F2.
Bytes EncodeFrame(const Bytes& payload);

// The frame of group, type, command and values, with the CRC appended.
Bytes MakeFrame(uint8_t group, uint8_t type, uint8_t command, const Bytes& values);

// "F1 00 02 01 AC F2": bytes as upper-case hex pairs, one blank between.
std::string Hex(const Bytes& bytes);

enum class DecodeStatus { Ok, BadEscape, TooShort, BadCrc, Overlong };
const char* ToString(DecodeStatus status);

struct Decoded {
    DecodeStatus status = DecodeStatus::TooShort;
    Bytes payload;  // unescaped, CRC included (as far as unescaping got)
    uint8_t group = 0;
    uint8_t type = 0;
    uint8_t command = 0;
    Bytes values;  // between the command byte and the CRC
};

// Decodes the bytes collected between a start and an end byte.
Decoded DecodeCollected(const uint8_t* collected, size_t count);
inline Decoded DecodeCollected(const Bytes& collected) {
    return DecodeCollected(collected.data(), collected.size());
}

// Picks frames out of a byte stream: bytes before F1 are skipped, a new F1
// starts the frame again, more than kMaxCollected bytes end it as overlong
// (the rest up to the next F1 is skipped).
class FrameScanner {
public:
    struct Frame {
        Bytes wire;       // F1 .. F2 as received (without a skipped tail)
        Bytes collected;  // between F1 and F2
        bool overlong = false;
    };

    // Feeds one byte; true when it completed a frame, which is then in *out.
    bool Feed(uint8_t byte, Frame* out);
    // Bytes skipped while hunting for F1 (noise).
    size_t SkippedBytes() const { return m_skipped; }
    // Frames abandoned because an F1 came before their F2.
    size_t RestartedFrames() const { return m_restarted; }

private:
    enum class State { Hunt, Collect } m_state = State::Hunt;
    Bytes m_wire;
    size_t m_skipped = 0;
    size_t m_restarted = 0;
};

}  // namespace sim
