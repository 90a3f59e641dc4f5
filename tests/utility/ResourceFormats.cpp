/*
 * Decodes Windows resource blobs into structs: extended dialog templates, string-table blocks,
 * version-info trees and icon groups. Every parser reads through a Cursor that copies fields at a
 * moving position and sets a sticky failure flag when a read would pass its end; parsers test that
 * flag instead of each read. DWORD padding is counted from the start of the blob.
 */
#include "ResourceFormats.h"

#include <cstring>

namespace resfmt {
namespace {

// A read that would pass m_end leaves the position unchanged, returns a zero value and sets the
// failed flag, which nothing clears.
class Cursor {
public:
    explicit Cursor(const std::vector<uint8_t>& data, size_t at = 0, size_t end = SIZE_MAX)
        : m_data(data), m_at(at), m_end(end < data.size() ? end : data.size()) {}

    bool Failed() const { return m_failed; }
    size_t Position() const { return m_at; }
    void Seek(size_t at) { m_at = at; }
    // Rounds the position up to a multiple of 4 counted from base: at 6 it moves to 8, at 8 it
    // stays.
    void AlignDword(size_t base = 0) { m_at = base + ((m_at - base + 3) & ~size_t(3)); }

    template <typename T>
    T Get() {
        T v{};
        if (m_at + sizeof(T) > m_end) {
            m_failed = true;
            return v;
        }
        std::memcpy(&v, &m_data[m_at], sizeof(T));
        m_at += sizeof(T);
        return v;
    }
    // Reads UTF-16 units up to a 0 terminator, which is consumed but not stored; running out of
    // bytes ends the string and sets the failed flag.
    std::u16string String() {
        std::u16string s;
        for (;;) {
            const uint16_t c = Get<uint16_t>();
            if (m_failed || c == 0) return s;
            s.push_back(static_cast<char16_t>(c));
        }
    }
    // 0xFFFF means an ordinal follows; 0 means none and consumes one unit; any other value is the
    // first unit of a string, so the position is reset to read it whole.
    NameOrOrdinal NameOrOrd() {
        NameOrOrdinal n;
        const size_t start = m_at;
        const uint16_t first = Get<uint16_t>();
        if (first == 0xFFFF) {
            n.isOrdinal = true;
            n.ordinal = Get<uint16_t>();
        } else if (first != 0) {
            m_at = start;
            n.name = String();
        }
        return n;
    }

private:
    const std::vector<uint8_t>& m_data;
    size_t m_at;
    size_t m_end;
    bool m_failed = false;
};

// A node is length, value length, type, key, padding, value, padding, then children until its
// length is used up. Example: a text node with value length 5 holds 10 value bytes.
bool ParseVersionNode(const std::vector<uint8_t>& data, size_t at, VersionNode* node, size_t* end) {
    Cursor c(data, at);
    const uint16_t length = c.Get<uint16_t>();
    const uint16_t valueLength = c.Get<uint16_t>();
    node->type = c.Get<uint16_t>();
    node->key = c.String();
    c.AlignDword();
    // The length must cover the three header words and the node must fit in data; the Cursor is
    // not limited to the node, so these checks bound it afterwards.
    if (c.Failed() || length < 6 || at + length > data.size()) return false;
    const size_t valueBytes = node->type == 1 ? 2u * valueLength : valueLength;
    if (c.Position() + valueBytes > at + length) return false;
    node->value.assign(data.begin() + c.Position(), data.begin() + c.Position() + valueBytes);
    c.Seek(c.Position() + valueBytes);
    c.AlignDword();
    // Fewer than 6 bytes cannot hold a child header. Each child's length is at least 6, so the
    // position advances and the loop ends.
    while (c.Position() + 6 <= at + length) {
        VersionNode child;
        size_t childEnd = 0;
        if (!ParseVersionNode(data, c.Position(), &child, &childEnd)) return false;
        node->children.push_back(std::move(child));
        c.Seek(childEnd);
        c.AlignDword();
    }
    *end = at + length;
    return true;
}

}  // namespace

Dialog ParseDialogEx(const std::vector<uint8_t>& data) {
    Dialog d;
    Cursor c(data);
    d.version = c.Get<uint16_t>();
    d.signature = c.Get<uint16_t>();
    // Without this version and signature pair the template is not an extended one, and ok stays
    // false.
    if (d.version != 1 || d.signature != 0xFFFF) return d;
    d.helpId = c.Get<uint32_t>();
    d.exStyle = c.Get<uint32_t>();
    d.style = c.Get<uint32_t>();
    const uint16_t count = c.Get<uint16_t>();
    d.x = c.Get<int16_t>();
    d.y = c.Get<int16_t>();
    d.cx = c.Get<int16_t>();
    d.cy = c.Get<int16_t>();
    d.menu = c.NameOrOrd();
    d.windowClass = c.NameOrOrd();
    d.title = c.String();
    // The font fields are present only when either of these style bits is set.
    if (d.style & (0x40 /* DS_SETFONT */ | 0x08 /* DS_FIXEDSYS */)) {
        d.pointSize = c.Get<uint16_t>();
        d.weight = c.Get<uint16_t>();
        d.italic = c.Get<uint8_t>();
        d.charset = c.Get<uint8_t>();
        d.typeface = c.String();
    }
    for (uint16_t i = 0; i < count && !c.Failed(); ++i) {
        // Each item starts on a DWORD boundary counted from the blob's start.
        c.AlignDword();
        DialogItem item;
        item.helpId = c.Get<uint32_t>();
        item.exStyle = c.Get<uint32_t>();
        item.style = c.Get<uint32_t>();
        item.x = c.Get<int16_t>();
        item.y = c.Get<int16_t>();
        item.cx = c.Get<int16_t>();
        item.cy = c.Get<int16_t>();
        item.id = c.Get<int32_t>();
        item.windowClass = c.NameOrOrd();
        item.title = c.NameOrOrd();
        item.extraCount = c.Get<uint16_t>();
        // The creation data is skipped; seeking past the end fails only at the next read.
        c.Seek(c.Position() + item.extraCount);
        d.items.push_back(item);
    }
    d.ok = !c.Failed() && d.items.size() == count;
    return d;
}

std::vector<std::u16string> ParseStringBlock(const std::vector<uint8_t>& data) {
    std::vector<std::u16string> strings;
    Cursor c(data);
    // A block holds 16 counted strings, and a count of 0 gives an empty string. A string that runs
    // out of bytes is dropped along with all after it, so a short block yields fewer than 16.
    for (int i = 0; i < 16; ++i) {
        const uint16_t length = c.Get<uint16_t>();
        std::u16string s;
        for (uint16_t k = 0; k < length; ++k) s.push_back(static_cast<char16_t>(c.Get<uint16_t>()));
        if (c.Failed()) break;
        strings.push_back(s);
    }
    return strings;
}

std::u16string VersionNode::Text() const {
    std::u16string s;
    for (size_t i = 0; i + 1 < value.size(); i += 2) {
        // Value bytes are joined low byte first; an odd trailing byte is ignored.
        const char16_t ch = static_cast<char16_t>(value[i] | (value[i + 1] << 8));
        if (ch == 0) break;
        s.push_back(ch);
    }
    return s;
}

bool ParseVersion(const std::vector<uint8_t>& data, VersionNode* root) {
    size_t end = 0;
    // Bytes after the root node are not checked.
    return ParseVersionNode(data, 0, root, &end);
}

bool ParseIconGroup(const std::vector<uint8_t>& data, std::vector<IconGroupEntry>* entries) {
    Cursor c(data);
    const uint16_t reserved = c.Get<uint16_t>();
    const uint16_t type = c.Get<uint16_t>();
    const uint16_t count = c.Get<uint16_t>();
    if (c.Failed() || reserved != 0 || type != 1) return false;
    // Each entry is 14 bytes. Entries are appended as read, so the return value, not the entry
    // count, tells whether all of them were complete.
    for (uint16_t i = 0; i < count; ++i) {
        IconGroupEntry e;
        e.width = c.Get<uint8_t>();
        e.height = c.Get<uint8_t>();
        e.colorCount = c.Get<uint8_t>();
        e.reserved = c.Get<uint8_t>();
        e.planes = c.Get<uint16_t>();
        e.bitCount = c.Get<uint16_t>();
        e.bytesInRes = c.Get<uint32_t>();
        e.id = c.Get<uint16_t>();
        entries->push_back(e);
    }
    return !c.Failed();
}

std::string Narrow(const std::u16string& text) {
    std::string s;
    // Non-ASCII units become '?', keeping one char per unit.
    for (char16_t ch : text) s.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
    return s;
}

}  // namespace resfmt
