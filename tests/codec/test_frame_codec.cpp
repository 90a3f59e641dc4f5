// Frame codec: the worked CRC and frame vectors, the received examples and
// every rejection. Built for Windows (run under Wine) and natively with the
// sanitizers.
#include "FrameCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Renders bytes as uppercase two-digit hex joined by single spaces, so a failed comparison prints
// a readable frame; an empty vector gives an empty string.
std::string Hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

// Reference CRC-8 that processes one bit at a time: register starts at 0, shifts left, and XORs in
// 0x5A whenever the top bit falls out; there is no final XOR.
uint8_t BitwiseCrc8(const Bytes& data)
{
    uint8_t crc = 0;
    for (uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x5A : crc << 1);
    }
    return crc;
}

Bytes Encode(Bytes payload)
{
    // The CRC is computed over the unescaped payload and appended to it, so it gets escaped like
    // any other payload byte.
    payload.push_back(ComputeCrc8(payload.data(), static_cast<unsigned>(payload.size())));
    // Worst case every byte becomes a two-byte escape pair, plus one start and one end byte: three
    // payload bytes plus the CRC need at most 2*4+2 = 10.
    Bytes frame(2 * payload.size() + 2, 0xEE);
    const int n = EncodeFrame(payload.data(), static_cast<unsigned>(payload.size()), frame.data());
    // The buffer is cut to the length EncodeFrame returns, dropping the unused 0xEE filler.
    frame.resize(static_cast<size_t>(n));
    return frame;
}

struct Decoded {
    DecodeResult result;
    DecodedFrame frame;
    Bytes values;
};

// Decodes from exactly sized heap copies, so that the sanitizers see any
// read or write past the collected bytes.
Decoded Decode(const Bytes& collected)
{
    Bytes input(collected);
    Bytes decoded(collected.size());
    // Value-initialised so that frame and values are defined even when the result is a rejection.
    Decoded d{};
    d.result = DecodeFrame(input.data(), input.size(), decoded.data(), &d.frame);
    if (d.result == DecodeResult::Frame)
        d.values.assign(d.frame.values, d.frame.values + d.frame.valueCount);
    return d;
}

TEST(Crc8, CheckValuesAndNibbleTable)
{
    const Bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(0x00, ComputeCrc8(nullptr, 0));
    EXPECT_EQ(0xC6, ComputeCrc8(digits.data(), 9));
    for (int i = 0; i < 16; ++i) {
        // Entry i is what four bitwise steps do to a register holding i in the high nibble and
        // zero in the low nibble.
        uint8_t reg = static_cast<uint8_t>(i * 16);
        for (int step = 0; step < 4; ++step)
            reg = static_cast<uint8_t>((reg & 0x80) ? (reg << 1) ^ 0x5A : reg << 1);
        EXPECT_EQ(reg, kCrc8NibbleTable[i]) << "entry " << i;
    }
}

TEST(Crc8, NibbleFormEqualsBitwiseFormForEveryByteAndPair)
{
    for (int a = 0; a < 256; ++a) {
        // Stepping b by 17 tries 16 second bytes (0, 17, ... 255) for every first byte, 4096 pairs
        // in all.
        for (int b = 0; b < 256; b += 17) {
            const Bytes data = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
            ASSERT_EQ(BitwiseCrc8(data), ComputeCrc8(data.data(), 2)) << a << "," << b;
        }
    }
}

TEST(EncodeFrame, WorkedExamples)
{
    const struct {
        Bytes payload;
        uint8_t crc;
        Bytes frame;
    } cases[] = {
        {{0x00, 0x02, 0x01}, 0xAC, {0xF1, 0x00, 0x02, 0x01, 0xAC, 0xF2}},
        {{0x03, 0x02, 0x03}, 0xD2, {0xF1, 0x03, 0x02, 0x03, 0xD2, 0xF2}},
        {{0x00, 0x03, 0x14, 0x07}, 0xCC, {0xF1, 0x00, 0x03, 0x14, 0x07, 0xCC, 0xF2}},
        {{0x00, 0x03, 0x20, 0x01}, 0x48, {0xF1, 0x00, 0x03, 0x20, 0x01, 0x48, 0xF2}},
        {{0x0C, 0x03, 0x0E, 0xF1}, 0x62, {0xF1, 0x0C, 0x03, 0x0E, 0xF0, 0x01, 0x62, 0xF2}},
        {{0x0C, 0x03, 0x0E, 0x7D}, 0xF2, {0xF1, 0x0C, 0x03, 0x0E, 0x7D, 0xF0, 0x02, 0xF2}},
        {{0x0C, 0x03, 0x0E, 0xF0}, 0x38, {0xF1, 0x0C, 0x03, 0x0E, 0xF0, 0x00, 0x38, 0xF2}},
        {{0x0C, 0x03, 0x0E, 0x4D}, 0xF0, {0xF1, 0x0C, 0x03, 0x0E, 0x4D, 0xF0, 0x00, 0xF2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.crc, ComputeCrc8(c.payload.data(), static_cast<unsigned>(c.payload.size())))
            << Hex(c.payload);
        EXPECT_EQ(Hex(c.frame), Hex(Encode(c.payload))) << Hex(c.payload);
    }
}

TEST(EncodeFrame, EscapesF0ToF3AndReturnsTheLength)
{
    const struct {
        Bytes payload;
        const char* frame;
    } cases[] = {
        {{0xF0, 0xF1, 0xF2, 0xF3, 0xEF}, "F1 F0 00 F0 01 F0 02 F0 03 EF F2"},
        {{0xF0, 0xF1, 0xF2, 0xF3, 0xF0}, "F1 F0 00 F0 01 F0 02 F0 03 F0 00 F2"},  // the longest
        {{}, "F1 F2"},
    };
    for (const auto& c : cases) {
        // A sentinel past 2 * length + 2 bytes shows that nothing is written beyond it.
        Bytes frame(2 * c.payload.size() + 3, 0xEE);
        const int n = EncodeFrame(c.payload.data(), static_cast<unsigned>(c.payload.size()),
                                  frame.data());
        EXPECT_EQ(0xEE, frame.back());
        frame.resize(static_cast<size_t>(n));
        EXPECT_EQ(c.frame, Hex(frame));
    }
}

TEST(DecodeFrame, ReceivedExamples)
{
    Decoded d = Decode({0x00, 0x02, 0x01, 0x05, 0x32});
    ASSERT_EQ(DecodeResult::Frame, d.result);
    EXPECT_EQ(0x00, d.frame.group);
    EXPECT_EQ(2, d.frame.type);
    EXPECT_EQ(0x01, d.frame.command);
    EXPECT_EQ("05", Hex(d.values));

    d = Decode({0x00, 0x02, 0x0B, 0xD2, 0x04, 0x12});
    ASSERT_EQ(DecodeResult::Frame, d.result);
    EXPECT_EQ(0x0B, d.frame.command);
    ASSERT_EQ(2, d.frame.valueCount);
    // Two value bytes are read low byte first: 0xD2 | 0x04 << 8 = 210 + 1024 = 1234.
    EXPECT_EQ(1234, d.values[0] | (d.values[1] << 8));
}

TEST(DecodeFrame, EscapePairsDecodeBeforeTheCrcCheck)
{
    for (uint8_t low = 0; low <= 3; ++low) {
        const Bytes frame = Encode({0x0C, 0x02, 0x0E, static_cast<uint8_t>(0xF0 + low)});
        // Decode takes the collected bytes, so the F1 start and F2 end are stripped first.
        const Decoded d = Decode(Bytes(frame.begin() + 1, frame.end() - 1));
        ASSERT_EQ(DecodeResult::Frame, d.result) << Hex(frame);
        EXPECT_EQ(Hex({static_cast<uint8_t>(0xF0 + low)}), Hex(d.values));
    }
    // An unescaped F3 is an ordinary byte.
    Bytes plain = {0x00, 0x02, 0x01, 0xF3};
    plain.push_back(ComputeCrc8(plain.data(), 4));
    EXPECT_EQ(DecodeResult::Frame, Decode(plain).result);
}

TEST(DecodeFrame, Rejections)
{
    const struct {
        const char* name;
        Bytes collected;
        DecodeResult expected;
    } cases[] = {
        {"F0 04", {0x00, 0x02, 0x01, 0xF0, 0x04, 0x00}, DecodeResult::BadEscape},
        {"F0 F0", {0x00, 0x02, 0x01, 0xF0, 0xF0, 0x00}, DecodeResult::BadEscape},
        {"F0 last", {0x00, 0x02, 0x01, 0xAC, 0xF0}, DecodeResult::BadEscape},
        {"F0 alone", {0xF0}, DecodeResult::BadEscape},
        {"empty", {}, DecodeResult::TooShort},
        {"one byte", {0x00}, DecodeResult::TooShort},
        {"two bytes, good CRC", {0x00, 0x00}, DecodeResult::TooShort},
        {"two bytes, bad CRC", {0x00, 0x01}, DecodeResult::CrcMismatch},
        {"CRC off by one", {0x00, 0x02, 0x01, 0x05, 0x33}, DecodeResult::CrcMismatch},
        {"CRC of escaped bytes", {0x0C, 0x03, 0x0E, 0xF0, 0x01, 0x62 ^ 0x01}, DecodeResult::CrcMismatch},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Decode(c.collected).result) << c.name;
}

TEST(DecodeFrame, ThreeByteFrameHasNoValueBytes)
{
    // 00 02 B4: the command byte is the CRC of 00 02.
    const Decoded d = Decode({0x00, 0x02, 0xB4});
    ASSERT_EQ(DecodeResult::Frame, d.result);
    EXPECT_EQ(0xB4, d.frame.command);
    EXPECT_EQ(0, d.frame.valueCount);
    // The same three-byte form is accepted for the other group and type pairs the tests use.
    for (const Bytes& head : {Bytes{0x00, 0x03}, Bytes{0x0C, 0x02}, Bytes{0x0C, 0x03}}) {
        Bytes frame = head;
        frame.push_back(ComputeCrc8(head.data(), 2));
        EXPECT_EQ(DecodeResult::Frame, Decode(frame).result) << Hex(frame);
    }
}

TEST(DecodeFrame, EveryValueByteRoundTrips)
{
    for (int v = 0; v < 256; ++v) {
        const Bytes frame = Encode({0x00, 0x02, 0x01, static_cast<uint8_t>(v)});
        // No interior byte of any encoded frame may equal the start or end marker.
        for (size_t i = 1; i + 1 < frame.size(); ++i) {
            ASSERT_NE(kFrameStart, frame[i]) << v;
            ASSERT_NE(kFrameEnd, frame[i]) << v;
        }
        const Decoded d = Decode(Bytes(frame.begin() + 1, frame.end() - 1));
        ASSERT_EQ(DecodeResult::Frame, d.result) << v;
        ASSERT_EQ(1, d.frame.valueCount) << v;
        EXPECT_EQ(v, d.values[0]);
    }
}

}  // namespace
