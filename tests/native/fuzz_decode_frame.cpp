// libFuzzer target for the frame decoder. The input is copied into an
// exactly sized heap buffer so that AddressSanitizer catches an over-read.
// Properties: no out-of-bounds access; a frame that decodes has a matching
// CRC and value bytes inside the decoded length; re-encoding a decoded
// payload and decoding it again gives the same payload.
#include "FrameCodec.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxFrameBytes)
        return 0;
    std::vector<uint8_t> input(data, data + size);
    std::vector<uint8_t> decoded(size);
    DecodedFrame frame;
    if (DecodeFrame(input.data(), input.size(), decoded.data(), &frame) != DecodeResult::Frame)
        return 0;

    // Every F0 in a frame that decoded starts an escape pair.
    size_t length = 0;
    for (size_t i = 0; i < size; ++i, ++length)
        if (input[i] == kFrameEscape)
            ++i;
    const int expectedCount = length > 3 ? static_cast<int>(length - 4) : 0;
    if (length < 3 || frame.valueCount != expectedCount || frame.values != decoded.data() + 3)
        std::abort();
    const size_t payloadLength = length;
    if (ComputeCrc8(decoded.data(), static_cast<unsigned>(payloadLength - 1)) != decoded[payloadLength - 1])
        std::abort();

    // The payload's frame holds no start or end byte inside, and decodes back.
    std::vector<uint8_t> wire(2 * payloadLength + 2);
    const int n = EncodeFrame(decoded.data(), static_cast<unsigned>(payloadLength), wire.data());
    for (int i = 1; i + 1 < n; ++i)
        if (wire[i] == kFrameStart || wire[i] == kFrameEnd)
            std::abort();
    std::vector<uint8_t> inner(wire.begin() + 1, wire.begin() + n - 1);
    std::vector<uint8_t> again(inner.size());
    DecodedFrame second;
    if (DecodeFrame(inner.data(), inner.size(), again.data(), &second) != DecodeResult::Frame ||
        std::memcmp(again.data(), decoded.data(), payloadLength) != 0)
        std::abort();
    return 0;
}
