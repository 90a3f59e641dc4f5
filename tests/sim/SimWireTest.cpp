// The simulator's own coding against the worked examples of the protocol.
#include <gtest/gtest.h>

#include <string>

#include "SimWire.h"

namespace {

using sim::Bytes;
using sim::DecodeStatus;

using sim::Hex;

// Pins Crc8 to fixed results, among them the empty input, which gives 0x00 from the zero initial
// value, so that a change to the bit-by-bit loop shows up before any frame test does.
TEST(SimWire, CrcMatchesKnownValues) {
    struct Case {
        Bytes data;
        uint8_t crc;
    } cases[] = {
        {{}, 0x00},
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xC6},
        {{0x03, 0x02, 0x03}, 0xD2},
        {{0x00, 0x03, 0x14, 0x07}, 0xCC},
        {{0x00, 0x03, 0x20, 0x01}, 0x48},
        {{0x00, 0x03, 0x08}, 0x44},
        {{0x0C, 0x03, 0x0E, 0xF1}, 0x62},
        {{0x0C, 0x03, 0x0E, 0x7D}, 0xF2},
        // The fifteen read requests.
        {{0x00, 0x02, 0x01}, 0xAC}, {{0x00, 0x02, 0x02}, 0x42}, {{0x00, 0x02, 0x03}, 0x18},
        {{0x00, 0x02, 0x04}, 0xC4}, {{0x00, 0x02, 0x0B}, 0x7C}, {{0x00, 0x02, 0x0D}, 0xFA},
        {{0x00, 0x02, 0x14}, 0x0C}, {{0x00, 0x02, 0x1E}, 0xDC}, {{0x0C, 0x02, 0x0D}, 0x3C},
        {{0x0C, 0x02, 0x02}, 0x84}, {{0x0C, 0x02, 0x05}, 0x58}, {{0x0C, 0x02, 0x09}, 0x0E},
        {{0x0C, 0x02, 0x0C}, 0x66}, {{0x0C, 0x02, 0x0E}, 0xD2}, {{0x0C, 0x02, 0x0F}, 0x88},
    };
    // A failure prints the input as hex, which is what names the case, since the table has no
    // labels.
    for (const Case& c : cases) EXPECT_EQ(c.crc, sim::Crc8(c.data)) << Hex(c.data);
}

// Each case is a whole wire frame, so the CRC and the escaping are checked together. A byte b in
// F0..F3 becomes F0 and b - F0: the value F1 becomes F0 01, and in the 0x7D case the CRC F2
// becomes F0 02, so the CRC is escaped like any value byte.
TEST(SimWire, EncodesTheWorkedExamples) {
    struct Case {
        uint8_t group, type, command;
        Bytes values;
        Bytes frame;
    } cases[] = {
        {0x00, 0x02, 0x01, {}, {0xF1, 0x00, 0x02, 0x01, 0xAC, 0xF2}},
        {0x03, 0x02, 0x03, {}, {0xF1, 0x03, 0x02, 0x03, 0xD2, 0xF2}},
        {0x00, 0x03, 0x14, {0x07}, {0xF1, 0x00, 0x03, 0x14, 0x07, 0xCC, 0xF2}},
        {0x0C, 0x03, 0x0E, {0xF1}, {0xF1, 0x0C, 0x03, 0x0E, 0xF0, 0x01, 0x62, 0xF2}},
        {0x0C, 0x03, 0x0E, {0x7D}, {0xF1, 0x0C, 0x03, 0x0E, 0x7D, 0xF0, 0x02, 0xF2}},
        {0x0C, 0x03, 0x0E, {0xF0}, {0xF1, 0x0C, 0x03, 0x0E, 0xF0, 0x00, 0x38, 0xF2}},
        {0x0C, 0x03, 0x0E, {0x4D}, {0xF1, 0x0C, 0x03, 0x0E, 0x4D, 0xF0, 0x00, 0xF2}},
        {0x0C, 0x03, 0x0C, {0xFE}, {0xF1, 0x0C, 0x03, 0x0C, 0xFE, 0x2C, 0xF2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(c.frame), Hex(sim::MakeFrame(c.group, c.type, c.command, c.values)));
    // F3 is escaped too although no frame byte uses it.
    EXPECT_EQ("F1 F0 03 F2", Hex(sim::EncodeFrame({0xF3})));
}

// Input is the still-escaped part between F1 and F2. After F0 only 00..03 may follow, so F0 04, F0
// F0 and a lone trailing F0 are all BadEscape. The two-byte cases fix the order of checks: 01 00
// fails the CRC, while 00 00 passes it and is then TooShort.
TEST(SimWire, DecodesAndRejects) {
    struct Case {
        Bytes collected;
        DecodeStatus status;
        Bytes values;
    } cases[] = {
        {{0x00, 0x02, 0x01, 0x05, 0x32}, DecodeStatus::Ok, {0x05}},
        {{0x00, 0x02, 0x0B, 0xD2, 0x04, 0x12}, DecodeStatus::Ok, {0xD2, 0x04}},
        {{0x0C, 0x03, 0x0E, 0xF0, 0x01, 0x62}, DecodeStatus::Ok, {0xF1}},
        {{0x0C, 0x03, 0x0E, 0x7D, 0xF0, 0x02}, DecodeStatus::Ok, {0x7D}},
        {{0x00, 0x02, 0x01, 0xAC}, DecodeStatus::Ok, {}},
        {{0x00, 0x02, 0x01, 0xAD}, DecodeStatus::BadCrc, {}},
        {{0x0C, 0x03, 0x0E, 0xF0, 0x04, 0x62}, DecodeStatus::BadEscape, {}},
        {{0x0C, 0x03, 0x0E, 0xF0, 0xF0, 0x62}, DecodeStatus::BadEscape, {}},
        {{0x0C, 0x03, 0x0E, 0x62, 0xF0}, DecodeStatus::BadEscape, {}},
        {{}, DecodeStatus::TooShort, {}},
        {{0x00}, DecodeStatus::TooShort, {}},
        {{0x00, 0x00}, DecodeStatus::TooShort, {}},  // CRC matches, still too short
        {{0x01, 0x00}, DecodeStatus::BadCrc, {}},
        {{0x00, 0x02, 0xB4}, DecodeStatus::Ok, {}},  // the command byte is its own CRC
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.collected));
        const sim::Decoded d = sim::DecodeCollected(c.collected);
        EXPECT_EQ(sim::ToString(c.status), std::string(sim::ToString(d.status)));
        // Values are compared only on Ok, because a rejected decode gives them no fixed content.
        if (d.status == DecodeStatus::Ok) {
            EXPECT_EQ(Hex(c.values), Hex(d.values));
        }
    }
    // A separate decode checks that the first three payload bytes land in group, type and command.
    const sim::Decoded d = sim::DecodeCollected({0x0C, 0x02, 0x0E, 0x80, 0xB2});
    ASSERT_EQ(DecodeStatus::Ok, d.status);
    EXPECT_EQ(0x0C, d.group);
    EXPECT_EQ(0x02, d.type);
    EXPECT_EQ(0x0E, d.command);
}

// Covers every byte value, so F0..F3 take the escape path and all others the plain one.
TEST(SimWire, EveryValueByteSurvivesARoundTrip) {
    for (int v = 0; v < 256; ++v) {
        const Bytes frame = sim::MakeFrame(0x0C, 0x03, 0x0E, {static_cast<uint8_t>(v)});
        // Drops the leading F1 and the trailing F2, leaving just the bytes a scanner would
        // collect.
        const sim::Decoded d = sim::DecodeCollected(frame.data() + 1, frame.size() - 2);
        ASSERT_EQ(DecodeStatus::Ok, d.status) << v;
        ASSERT_EQ(Bytes{static_cast<uint8_t>(v)}, d.values) << v;
    }
}

// Collects each frame that Feed completes; a fresh Frame per byte keeps one frame's bytes out of
// the next.
std::vector<sim::FrameScanner::Frame> Scan(sim::FrameScanner& scanner, const Bytes& bytes) {
    std::vector<sim::FrameScanner::Frame> frames;
    for (uint8_t b : bytes) {
        sim::FrameScanner::Frame f;
        if (scanner.Feed(b, &f)) frames.push_back(f);
    }
    return frames;
}

// Traced: 55 and F2 come before any start byte and are skipped; the second F1 abandons F1 00 02,
// which is the one restart, and opens the first frame; the 00 between frames is the third skipped
// byte. The abandoned bytes are absent from frames[0].wire.
TEST(SimWire, ScannerSkipsNoiseAndRestartsOnStartByte) {
    sim::FrameScanner scanner;
    const auto frames = Scan(scanner, {0x55, 0xF2, 0xF1, 0x00, 0x02, 0xF1, 0x00, 0x02, 0x01, 0x05,
                                       0x32, 0xF2, 0x00, 0xF1, 0x00, 0x02, 0x01, 0xAC, 0xF2});
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ("00 02 01 05 32", Hex(frames[0].collected));
    EXPECT_EQ("F1 00 02 01 05 32 F2", Hex(frames[0].wire));
    EXPECT_EQ("00 02 01 AC", Hex(frames[1].collected));
    EXPECT_EQ(3u, scanner.SkippedBytes());
    EXPECT_EQ(1u, scanner.RestartedFrames());
}

// With 1024 bytes the frame ends normally at F2; with 1025 it is cut as overlong at the 1025th
// byte, which collected still keeps, and the F2 after it is skipped. Either way the next frame is
// read intact.
TEST(SimWire, ScannerTakes1024BytesAndCutsThe1025th) {
    for (size_t n : {size_t(1024), size_t(1025)}) {
        sim::FrameScanner scanner;
        Bytes bytes = {0xF1};
        bytes.insert(bytes.end(), n, 0x55);
        bytes.push_back(0xF2);
        // What follows an overlong frame up to the next start byte is skipped.
        const Bytes next = {0xF1, 0x00, 0x02, 0x01, 0xAC, 0xF2};
        bytes.insert(bytes.end(), next.begin(), next.end());
        const auto frames = Scan(scanner, bytes);
        ASSERT_EQ(2u, frames.size()) << n;
        EXPECT_EQ(n > 1024, frames[0].overlong) << n;
        EXPECT_EQ(n > 1024 ? 1025u : 1024u, frames[0].collected.size()) << n;
        EXPECT_EQ("00 02 01 AC", Hex(frames[1].collected)) << n;
    }
}

}  // namespace
