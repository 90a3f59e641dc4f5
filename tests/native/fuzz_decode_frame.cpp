// libFuzzer target for the frame decoder. The input is copied into an
// exactly sized heap buffer so that AddressSanitizer catches an over-read.
// Every input is also decoded by a small reference written here with its own
// bitwise CRC-8, so a decoder that shares a fault with ComputeCrc8, rejects a
// good frame or accepts a bad one does not pass. A frame that decodes must
// also re-encode without a start or end byte inside and decode back.
#include "FrameCodec.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Polynomial 0x5A, initial value 0, MSB first; one bit at a time, unlike the
// library's nibble table.
uint8_t BitwiseCrc8(const uint8_t* data, size_t length)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x5A : crc << 1);
    }
    return crc;
}

// The decoder's rules: an F0 must be followed by 00..03 and stands for F0 plus
// that byte; the CRC is compared before the length is checked.
DecodeResult ReferenceDecode(const std::vector<uint8_t>& in, std::vector<uint8_t>* payload)
{
    payload->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != kFrameEscape) {
            payload->push_back(in[i]);
            continue;
        }
        if (i + 1 == in.size() || in[i + 1] > 0x03)
            return DecodeResult::BadEscape;
        payload->push_back(static_cast<uint8_t>(0xF0 + in[++i]));
    }
    const size_t n = payload->size();
    if (n >= 2 && BitwiseCrc8(payload->data(), n - 1) != (*payload)[n - 1])
        return DecodeResult::CrcMismatch;
    return n < 3 ? DecodeResult::TooShort : DecodeResult::Frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxFrameBytes)
        return 0;
    std::vector<uint8_t> input(data, data + size);
    std::vector<uint8_t> decoded(size);
    DecodedFrame frame;
    const DecodeResult result = DecodeFrame(input.data(), input.size(), decoded.data(), &frame);

    std::vector<uint8_t> payload;
    if (result != ReferenceDecode(input, &payload))
        std::abort();
    if (result != DecodeResult::Frame)
        return 0;

    const size_t length = payload.size();
    const int valueCount = length > 3 ? static_cast<int>(length - 4) : 0;
    if (std::memcmp(decoded.data(), payload.data(), length) != 0 || frame.group != payload[0] ||
        frame.type != payload[1] || frame.command != payload[2] ||
        frame.values != decoded.data() + 3 || frame.valueCount != valueCount)
        std::abort();

    // The payload's frame holds no start or end byte inside, and decodes back.
    std::vector<uint8_t> wire(2 * length + 2);
    const int n = EncodeFrame(payload.data(), static_cast<unsigned>(length), wire.data());
    if (n < 2 || wire[0] != kFrameStart || wire[n - 1] != kFrameEnd)
        std::abort();
    for (int i = 1; i + 1 < n; ++i)
        if (wire[i] == kFrameStart || wire[i] == kFrameEnd)
            std::abort();
    std::vector<uint8_t> inner(wire.begin() + 1, wire.begin() + n - 1);
    std::vector<uint8_t> again(inner.size());
    DecodedFrame second;
    if (DecodeFrame(inner.data(), inner.size(), again.data(), &second) != DecodeResult::Frame ||
        std::memcmp(again.data(), payload.data(), length) != 0)
        std::abort();
    return 0;
}
