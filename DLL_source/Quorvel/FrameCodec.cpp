/*
 * Turns payloads into the board's framed bytes and back. EncodeFrame wraps a payload whose last
 * byte is already its CRC in start and end bytes and escapes 0xF0..0xF3. DecodeFrame reverses the
 * escaping, checks the last byte against ComputeCrc8 of the rest, and splits out group, type,
 * command and values.
 */
#include "FrameCodec.h"

const uint8_t kCrc8NibbleTable[16] = {
    0x00, 0x5A, 0xB4, 0xEE, 0x32, 0x68, 0x86, 0xDC,
    0x64, 0x3E, 0xD0, 0x8A, 0x56, 0x0C, 0xE2, 0xB8,
};

uint8_t ComputeCrc8(const uint8_t* data, unsigned length)
{
    uint8_t crc = 0;
    for (unsigned i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        // Each byte is folded in as two four-bit steps, high nibble first, so a 16-entry table is
        // enough.
        crc = static_cast<uint8_t>((crc << 4) ^ kCrc8NibbleTable[(crc >> 4) ^ (b >> 4)]);
        crc = static_cast<uint8_t>((crc << 4) ^ kCrc8NibbleTable[(crc >> 4) ^ (b & 0x0F)]);
    }
    return crc;
}

static bool NeedsEscape(uint8_t b)
{
    return b >= 0xF0 && b <= 0xF3;
}

int EncodeFrame(const uint8_t* payload, unsigned length, uint8_t* frame)
{
    int n = 0;
    frame[n++] = kFrameStart;
    for (unsigned i = 0; i < length; ++i) {
        const uint8_t b = payload[i];
        if (NeedsEscape(b)) {
            frame[n++] = kFrameEscape;
            // For example, 0xF2 goes out as 0xF0 0x02, so no payload byte can look like a start,
            // end or escape byte.
            frame[n++] = static_cast<uint8_t>(b - 0xF0);
        } else {
            frame[n++] = b;
        }
    }
    frame[n++] = kFrameEnd;
    return n;
}

DecodeResult DecodeFrame(const uint8_t* collected, size_t count, uint8_t* decoded,
                         DecodedFrame* out)
{
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = collected[i];
        if (b == kFrameEscape) {
            // EncodeFrame never produces an escape as the last byte or an escape followed by
            // anything above 0x03.
            if (i + 1 == count || collected[i + 1] > 0x03)
                return DecodeResult::BadEscape;
            b = static_cast<uint8_t>(0xF0 + collected[++i]);
        }
        decoded[length++] = b;
    }

    // The CRC is compared before the length, so a two-byte frame is a CRC
    // mismatch or too short, but never a frame.
    if (length >= 2 &&
        ComputeCrc8(decoded, static_cast<unsigned>(length - 1)) != decoded[length - 1])
        return DecodeResult::CrcMismatch;
    if (length < 3)
        return DecodeResult::TooShort;

    out->group = decoded[0];
    out->type = decoded[1];
    out->command = decoded[2];
    // Five decoded bytes (group, type, command, one value, CRC) give valueCount 5 - 4 = 1; the CRC
    // after the values is not counted.
    out->values = decoded + 3;
    // With three bytes the command byte doubles as the CRC: no value bytes.
    out->valueCount = length > 3 ? static_cast<int>(length - 4) : 0;
    return DecodeResult::Frame;
}
