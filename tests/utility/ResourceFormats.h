// ResourceFormats.h - decoders for the resource formats that the tests read
// back: extended dialog templates, string-table blocks, version blocks and
// icon groups.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace resfmt {

// A name-or-ordinal field: empty and no ordinal means "none".
struct NameOrOrdinal {
    bool isOrdinal = false;
    uint16_t ordinal = 0;
    std::u16string name;
};

struct DialogItem {
    uint32_t helpId = 0, exStyle = 0, style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    int32_t id = 0;
    NameOrOrdinal windowClass, title;
    uint16_t extraCount = 0;
};

struct Dialog {
    bool ok = false;
    uint16_t version = 0, signature = 0;
    uint32_t helpId = 0, exStyle = 0, style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu, windowClass;
    std::u16string title;
    uint16_t pointSize = 0, weight = 0;
    uint8_t italic = 0, charset = 0;
    std::u16string typeface;
    std::vector<DialogItem> items;
};

// A DLGTEMPLATEEX with its items; ok is false when the bytes run out or the
// template is not an extended one.
Dialog ParseDialogEx(const std::vector<uint8_t>& data);

// The 16 strings of one string-table block.
std::vector<std::u16string> ParseStringBlock(const std::vector<uint8_t>& data);

struct VersionNode {
    std::u16string key;
    uint16_t type = 0;  // 1: text value, 0: binary
    std::vector<uint8_t> value;
    std::vector<VersionNode> children;

    std::u16string Text() const;  // a text value without its terminating NUL
};

// The VS_VERSIONINFO node tree; ok false when malformed.
bool ParseVersion(const std::vector<uint8_t>& data, VersionNode* root);

struct IconGroupEntry {
    uint8_t width = 0, height = 0, colorCount = 0, reserved = 0;
    uint16_t planes = 0, bitCount = 0;
    uint32_t bytesInRes = 0;
    uint16_t id = 0;
};

bool ParseIconGroup(const std::vector<uint8_t>& data, std::vector<IconGroupEntry>* entries);

std::string Narrow(const std::u16string& text);

}  // namespace resfmt
