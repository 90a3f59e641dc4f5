/*
 * Builds, checks and splits the framed byte protocol used between the simulator and the library.
 * MakeFrame appends a CRC-8 to group, type, command and values, and EncodeFrame escapes that
 * payload between start and end markers. On the receiving side FrameScanner takes one byte at a
 * time and hands out each complete frame, and DecodeCollected unescapes the inner bytes, checks
 * the CRC and splits the fields. Hex and ToString turn bytes and decode results into text for
 * logs.
 */
#include "SimWire.h"

#include <cstdio>

namespace sim {

// Space-separated uppercase pairs; for example {0xD2, 0x04} gives "D2 04", and empty input gives
// an empty string.
std::string Hex(const Bytes& bytes) {
    std::string s;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof(buf), "%s%02X", s.empty() ? "" : " ", b);
        s += buf;
    }
    return s;
}

// Bitwise and MSB first, starting from 0 with no final XOR.
uint8_t Crc8(const uint8_t* data, size_t length) {
    uint8_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? static_cast<uint8_t>((crc << 1) ^ 0x5A)
                               : static_cast<uint8_t>(crc << 1);
    }
    return crc;
}

Bytes EncodeFrame(const Bytes& payload) {
    Bytes frame;
    // The worst case is every byte escaped, plus the two markers.
    frame.reserve(payload.size() * 2 + 2);
    frame.push_back(kStart);
    for (uint8_t b : payload) {
        // Each byte from 0xF0 to 0xF3 becomes kEscape and its offset 0 to 3, so 0xF2 becomes
        // kEscape, 0x02; DecodeCollected reverses this.
        if (b >= 0xF0 && b <= 0xF3) {
            frame.push_back(kEscape);
            frame.push_back(static_cast<uint8_t>(b - 0xF0));
        } else {
            frame.push_back(b);
        }
    }
    frame.push_back(kEnd);
    return frame;
}

Bytes MakeFrame(uint8_t group, uint8_t type, uint8_t command, const Bytes& values) {
    Bytes payload = {group, type, command};
    payload.insert(payload.end(), values.begin(), values.end());
    // The CRC covers group, type, command and values, and is escaped like them.
    payload.push_back(Crc8(payload));
    return EncodeFrame(payload);
}

const char* ToString(DecodeStatus status) {
    switch (status) {
        case DecodeStatus::Ok: return "ok";
        case DecodeStatus::BadEscape: return "bad escape";
        case DecodeStatus::TooShort: return "too short";
        case DecodeStatus::BadCrc: return "bad CRC";
        case DecodeStatus::Overlong: return "overlong";
    }
    return "?";
}

Decoded DecodeCollected(const uint8_t* collected, size_t count) {
    Decoded d;
    for (size_t i = 0; i < count; ++i) {
        if (collected[i] != kEscape) {
            d.payload.push_back(collected[i]);
            continue;
        }
        // An escape as the last byte, or one followed by a value above 3, rejects the frame and
        // returns the payload decoded so far.
        if (i + 1 >= count || collected[i + 1] > 0x03) {
            d.status = DecodeStatus::BadEscape;
            return d;
        }
        d.payload.push_back(static_cast<uint8_t>(0xF0 + collected[++i]));
    }
    const size_t n = d.payload.size();
    // The CRC is checked before the length, so a two-byte payload is BadCrc when its CRC is wrong
    // and TooShort when it is right, and a payload of zero or one byte is TooShort.
    if (n >= 2 && Crc8(d.payload.data(), n - 1) != d.payload[n - 1]) {
        d.status = DecodeStatus::BadCrc;
        return d;
    }
    if (n < 3) {
        d.status = DecodeStatus::TooShort;
        return d;
    }
    d.group = d.payload[0];
    d.type = d.payload[1];
    d.command = d.payload[2];
    // With exactly four bytes the command carries no values, since the last byte is always the
    // CRC.
    if (n > 4) d.values.assign(d.payload.begin() + 3, d.payload.end() - 1);
    d.status = DecodeStatus::Ok;
    return d;
}

// Hunt drops bytes until kStart and counts them; Collect starts over on another kStart and counts
// that, and it returns a frame on kEnd or once more than kMaxCollected bytes follow the start
// marker.
bool FrameScanner::Feed(uint8_t byte, Frame* out) {
    switch (m_state) {
        case State::Hunt:
            if (byte == kStart) {
                m_wire.assign(1, byte);
                m_state = State::Collect;
            } else {
                ++m_skipped;
            }
            return false;
        case State::Collect:
            if (byte == kStart) {
                ++m_restarted;
                m_wire.assign(1, byte);
                return false;
            }
            m_wire.push_back(byte);
            if (byte == kEnd) {
                out->wire = m_wire;
                // collected excludes both markers.
                out->collected.assign(m_wire.begin() + 1, m_wire.end() - 1);
                out->overlong = false;
                m_wire.clear();
                m_state = State::Hunt;
                return true;
            }
            if (m_wire.size() - 1 > kMaxCollected) {
                out->wire = m_wire;
                // An overlong frame has no end marker, so collected keeps every byte after the
                // start.
                out->collected.assign(m_wire.begin() + 1, m_wire.end());
                out->overlong = true;
                m_wire.clear();
                m_state = State::Hunt;
                return true;
            }
            return false;
    }
    return false;
}

}  // namespace sim
