// The utility's resources, read back out of the built executables: the two
// dialog templates control for control, the string table, the version block,
// the manifest and the icon group, of both builds: the 64-bit executable
// (next to this test unless --x64 names it) and the 32-bit one (--x86).
//
//   resource_test [--x64=PATH] --x86=PATH [gtest options]
#include "PeResources.h"
#include "ResourceFormats.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

using resfmt::Narrow;

namespace {

// The 64-bit executable in the working directory, unless main replaces it from --x64=.
std::string g_x64Path = "Quorvel_Utility.exe";
// Empty until --x86= is given, and the x86 tests fail while it stays empty.
std::string g_x86Path;

// The standard numeric resource type ids.
constexpr uint32_t kRtIcon = 3, kRtDialog = 5, kRtString = 6, kRtGroupIcon = 14, kRtVersion = 16,
                   kRtManifest = 24;
constexpr uint32_t kEnglishUs = 0x0409;

// Window-class atoms of a dialog template.
constexpr uint16_t kButton = 0x80, kEdit = 0x81, kStatic = 0x82, kComboBox = 0x85;

enum class Kind { Field, Label, Slider, List, Button, GroupBox };

// How one control kind must appear in a template: its class, as an atom or as a name, and its
// exact style.
struct KindSpec {
    uint16_t atom;       // 0: the class is a name
    const char* name;
    uint32_t style;
};

// The final return is reached only for a value outside the enum.
KindSpec SpecOf(Kind kind) {
    switch (kind) {
    case Kind::Field: return {kEdit, nullptr, 0x50810880};
    case Kind::Label: return {kStatic, nullptr, 0x50020000};
    // A trackbar has no predefined atom, so its class is stored by name.
    case Kind::Slider: return {0, "msctls_trackbar32", 0x50010018};
    case Kind::List: return {kComboBox, nullptr, 0x50210102};
    case Kind::Button: return {kButton, nullptr, 0x50010000};
    // Shares the button atom and is told apart only by its style.
    case Kind::GroupBox: return {kButton, nullptr, 0x50000007};
    }
    return {};
}

// An id of -1 marks a static control that has no id of its own.
struct ControlRow {
    int id;
    Kind kind;
    const char* text;
    int x, y, w, h;
};

using K = Kind;
// Listed in template order, since the test compares item i with row i.
const ControlRow kMainDialog[] = {
    {1000, K::Field, "", 7, 175, 145, 14},
    {-1, K::Label, "MCU Version :", 14, 20, 46, 8},
    {1001, K::Field, "", 104, 17, 40, 14},
    {-1, K::Label, "Hardware Version : ", 14, 38, 64, 8},
    {1002, K::Field, "", 104, 36, 40, 14},
    {-1, K::Label, "DTP Version :", 14, 57, 44, 8},
    {1003, K::Field, "", 104, 54, 40, 14},
    {-1, K::Label, "MCU Boot Loader Version :", 14, 76, 86, 8},
    {1004, K::Field, "", 104, 73, 40, 14},
    {-1, K::Label, "Supply Voltage :", 14, 94, 53, 8},
    {1005, K::Field, "", 104, 92, 40, 14},
    {-1, K::Label, "Backlight Mode :", 166, 18, 53, 8},
    {1006, K::Field, "", 226, 16, 40, 14},
    {-1, K::Label, "Panel Brightness :", 166, 45, 58, 8},
    {1007, K::Slider, "", 228, 42, 100, 15},
    {1008, K::Field, "", 333, 42, 16, 14},
    {-1, K::Label, "Audio Volume :", 166, 70, 48, 8},
    {1009, K::Slider, "", 228, 67, 100, 15},
    {1010, K::Field, "", 333, 67, 16, 14},
    {1011, K::List, "", 271, 16, 48, 50},
    {1012, K::Button, "Set", 323, 16, 50, 14},
    {1013, K::Button, "Set", 354, 42, 50, 14},
    {1014, K::Button, "Set", 354, 67, 50, 14},
    {1015, K::Button, "Save", 86, 132, 55, 21},
    {-1, K::Label, "Video Input :", 166, 117, 42, 8},
    {1016, K::Field, "", 226, 114, 40, 14},
    {-1, K::Label, "Mute :", 166, 138, 22, 8},
    {1017, K::Field, "", 226, 135, 40, 14},
    {-1, K::Label, "Backlight :", 166, 158, 34, 8},
    {1018, K::Field, "", 226, 155, 40, 14},
    {1019, K::List, "", 271, 114, 48, 100},
    {1020, K::Button, "Set", 323, 114, 50, 14},
    {1021, K::List, "", 271, 135, 48, 50},
    {1022, K::Button, "Set", 323, 135, 50, 14},
    {1023, K::List, "", 271, 155, 48, 50},
    {1024, K::Button, "Set", 323, 155, 50, 14},
    {-1, K::GroupBox, "System", 7, 7, 145, 108},
    {-1, K::Label, "Control Mode :", 166, 96, 48, 8},
    {1025, K::Field, "", 226, 93, 40, 14},
    {1026, K::List, "", 271, 93, 48, 50},
    {1027, K::Button, "Set", 323, 93, 50, 14},
    {1028, K::Button, "Load Default", 18, 132, 55, 21},
    {-1, K::Label, "Backlight Offset :", 166, 178, 56, 8},
    {1029, K::Field, "", 226, 175, 40, 14},
    {1030, K::List, "", 271, 175, 48, 150},
    {1031, K::Button, "Set", 323, 175, 50, 14},
};

struct Build {
    const char* arch;
    bool x64;
};

// gtest calls this to print the parameter in failure messages instead of raw bytes.
void PrintTo(const Build& build, std::ostream* out) { *out << build.arch; }

class UtilityResources : public ::testing::TestWithParam<Build> {
protected:
    // Reads the build's file and checks its machine field before any test body runs; an ASSERT
    // here stops only that test.
    void SetUp() override {
        const std::string& path = GetParam().x64 ? g_x64Path : g_x86Path;
        // Both builds ship: a missing one is a failure, not a skip.
        ASSERT_FALSE(path.empty()) << "no path given for the " << GetParam().arch << " build (--x64=/--x86=)";
        m_pe = peres::Read(path);
        ASSERT_TRUE(m_pe.ok) << path << ": " << m_pe.error;
        // 0x8664 and 0x14C are the COFF machine values for x64 and x86.
        ASSERT_EQ(m_pe.machine, GetParam().x64 ? 0x8664 : 0x14C) << path;
    }

    // Expects exactly one match across languages; with none it returns a static empty resource, so
    // callers always get an object to read.
    const peres::Resource& One(uint32_t type, uint32_t id) {
        const auto found = m_pe.Find(type, id);
        EXPECT_EQ(found.size(), 1u) << "resource type " << type << " id " << id;
        static const peres::Resource none;
        // With several matches, only the first is returned.
        return found.empty() ? none : *found[0];
    }

    resfmt::Dialog DialogResource(uint32_t id) {
        resfmt::Dialog d = resfmt::ParseDialogEx(One(kRtDialog, id).data);
        EXPECT_TRUE(d.ok) << "dialog " << id << " is not a well-formed DLGTEMPLATEEX";
        return d;
    }

    peres::PeFile m_pe;
};

// Checks the font block and the fields every template here shares; a menu or class counts as
// absent when it is neither an ordinal nor a non-empty name.
void ExpectShellFont(const resfmt::Dialog& d) {
    EXPECT_EQ(d.pointSize, 8);
    EXPECT_EQ(d.weight, 0);
    EXPECT_EQ(d.italic, 0);
    EXPECT_EQ(d.charset, 1);
    EXPECT_EQ(Narrow(d.typeface), "MS Shell Dlg");
    EXPECT_FALSE(d.menu.isOrdinal || !d.menu.name.empty()) << "no menu";
    EXPECT_FALSE(d.windowClass.isOrdinal || !d.windowClass.name.empty()) << "no class of its own";
    EXPECT_EQ(d.helpId, 0u);
}

// Compares every field of one item; the class is checked as an ordinal atom or, when the spec's
// atom is 0, as a name.
void ExpectItem(const resfmt::DialogItem& item, int id, const KindSpec& kind, const std::string& text,
                int x, int y, int w, int h) {
    EXPECT_EQ(item.id, id);
    EXPECT_EQ(item.style, kind.style) << std::hex << "style 0x" << item.style;
    EXPECT_EQ(item.exStyle, 0u);
    EXPECT_EQ(item.helpId, 0u);
    EXPECT_EQ(item.extraCount, 0) << "no creation data";
    if (kind.atom != 0) {
        EXPECT_TRUE(item.windowClass.isOrdinal);
        EXPECT_EQ(item.windowClass.ordinal, kind.atom);
    } else {
        EXPECT_FALSE(item.windowClass.isOrdinal);
        EXPECT_EQ(Narrow(item.windowClass.name), kind.name);
    }
    EXPECT_FALSE(item.title.isOrdinal);
    EXPECT_EQ(Narrow(item.title.name), text);
    EXPECT_EQ(item.x, x);
    EXPECT_EQ(item.y, y);
    EXPECT_EQ(item.cx, w);
    EXPECT_EQ(item.cy, h);
}

TEST_P(UtilityResources, MainDialogTemplate) {
    const resfmt::Dialog d = DialogResource(102);
    EXPECT_EQ(d.style, 0x90CA00C8u) << std::hex << d.style;
    EXPECT_EQ(d.exStyle, 0x00040000u) << std::hex << d.exStyle;
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.cx, 411);
    EXPECT_EQ(d.cy, 196);
    EXPECT_EQ(Narrow(d.title), "Quorvel_Utility");
    ExpectShellFont(d);

    // ASSERT, so the loop never reads past either array.
    ASSERT_EQ(d.items.size(), std::size(kMainDialog));
    for (size_t i = 0; i < d.items.size(); ++i) {
        const ControlRow& row = kMainDialog[i];
        SCOPED_TRACE("control #" + std::to_string(i + 1) + " id " + std::to_string(row.id));
        ExpectItem(d.items[i], row.id, SpecOf(row.kind), row.text, row.x, row.y, row.w, row.h);
    }
}

TEST_P(UtilityResources, AboutBoxTemplate) {
    const resfmt::Dialog d = DialogResource(100);
    EXPECT_EQ(d.style, 0x80C800C8u) << std::hex << d.style;
    EXPECT_EQ(d.exStyle, 0u);
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.cx, 164);
    EXPECT_EQ(d.cy, 62);
    EXPECT_EQ(Narrow(d.title), "About Quorvel_Utility");
    ExpectShellFont(d);
    ASSERT_EQ(d.items.size(), 4u);

    // The icon control names icon 128 by ordinal; the 64-bit build's is a
    // unit narrower and its version line says x64.
    const resfmt::DialogItem& icon = d.items[0];
    EXPECT_EQ(icon.id, -1);
    EXPECT_EQ(icon.style, 0x50000003u) << std::hex << icon.style;
    EXPECT_TRUE(icon.windowClass.isOrdinal && icon.windowClass.ordinal == kStatic);
    // Ordinal 128 is the id of the icon group checked in IconGroupOfThirteenImages.
    EXPECT_TRUE(icon.title.isOrdinal);
    EXPECT_EQ(icon.title.ordinal, 128);
    EXPECT_EQ(icon.x, 14);
    EXPECT_EQ(icon.y, 14);
    EXPECT_EQ(icon.cx, GetParam().x64 ? 20 : 21);
    EXPECT_EQ(icon.cy, 20);
    // OR-ing the three fields checks in one expectation that they are all zero.
    EXPECT_EQ(icon.exStyle | icon.helpId | icon.extraCount, 0u);

    ExpectItem(d.items[1], -1, {kStatic, nullptr, 0x50020080},
               GetParam().x64 ? "Quorvel_Utility, Version 1.4 x64" : "Quorvel_Utility, Version 1.4",
               42, 14, 114, 8);
    // The notice text is not fixed; only its presence is required, and passing its own text lets
    // ExpectItem check the remaining fields.
    const std::string notice = Narrow(d.items[2].title.name);
    EXPECT_FALSE(notice.empty()) << "the legal notice line";
    ExpectItem(d.items[2], -1, {kStatic, nullptr, 0x50020000}, notice, 42, 26, 114, 8);
    ExpectItem(d.items[3], IDOK, {kButton, nullptr, 0x50030001}, "OK", 107, 41, 50, 14);
}

// Block n holds ids (n-1)*16 to (n-1)*16+15; for example, block 7 holds ids 96 to 111, so id 101
// is its sixth entry, index 5.
TEST_P(UtilityResources, StringTableHoldsOnlyTheAboutEntry) {
    std::map<uint32_t, std::string> strings;
    for (const peres::Resource* block : m_pe.OfType(kRtString)) {
        const auto texts = resfmt::ParseStringBlock(block->data);
        ASSERT_EQ(texts.size(), 16u) << "block " << block->nameId;
        for (uint32_t i = 0; i < 16; ++i)
            if (!texts[i].empty()) strings[(block->nameId - 1) * 16 + i] = Narrow(texts[i]);
    }
    const std::map<uint32_t, std::string> expected = {{101, "&About Quorvel_Utility..."}};
    // Map equality means no other id holds a string.
    EXPECT_EQ(strings, expected) << "no application-title string (0xE000) either";
}

TEST_P(UtilityResources, VersionBlock) {
    resfmt::VersionNode root;
    ASSERT_TRUE(resfmt::ParseVersion(One(kRtVersion, 1).data, &root));
    EXPECT_EQ(Narrow(root.key), "VS_VERSION_INFO");
    // 52 bytes is thirteen DWORDs, the size of VS_FIXEDFILEINFO.
    ASSERT_EQ(root.value.size(), 52u) << "VS_FIXEDFILEINFO";
    VS_FIXEDFILEINFO fixed;
    // memcpy avoids reading the struct through a pointer into the byte vector that may be
    // misaligned.
    std::memcpy(&fixed, root.value.data(), sizeof fixed);
    // The fixed signature that every VS_FIXEDFILEINFO carries.
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed.dwFileFlags, 0u);
    EXPECT_EQ(fixed.dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed.dwFileSubtype, 0u);
    EXPECT_EQ(fixed.dwFileDateMS | fixed.dwFileDateLS, 0u);

    ASSERT_EQ(root.children.size(), 2u);
    const resfmt::VersionNode& stringInfo = root.children[0];
    EXPECT_EQ(Narrow(stringInfo.key), "StringFileInfo");
    ASSERT_EQ(stringInfo.children.size(), 1u) << "one string table";
    const resfmt::VersionNode& table = stringInfo.children[0];
    // Language 0x0409 and code page 0x04e4, the same pair the Translation value holds.
    EXPECT_EQ(Narrow(table.key), "040904e4");

    // Keys in order; an empty expected value stands for the maker's text.
    const std::pair<const char*, const char*> keys[] = {
        {"CompanyName", ""}, {"FileDescription", ""}, {"FileVersion", "1.0.0.1"},
        {"InternalName", "Quorvel_Utility.exe"}, {"LegalCopyright", ""},
        {"OriginalFilename", "Quorvel_Utility.exe"}, {"ProductName", ""}, {"ProductVersion", "1.0.0.1"},
    };
    ASSERT_EQ(table.children.size(), std::size(keys));
    for (size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(keys[i].first);
        EXPECT_EQ(Narrow(table.children[i].key), keys[i].first);
        // Type 1 marks a text value.
        EXPECT_EQ(table.children[i].type, 1);
        const std::string value = Narrow(table.children[i].Text());
        // An empty expected value only asks for a non-empty string.
        if (*keys[i].second != '\0') {
            EXPECT_EQ(value, keys[i].second);
        } else {
            EXPECT_FALSE(value.empty());
        }
    }

    const resfmt::VersionNode& varInfo = root.children[1];
    EXPECT_EQ(Narrow(varInfo.key), "VarFileInfo");
    ASSERT_EQ(varInfo.children.size(), 1u);
    EXPECT_EQ(Narrow(varInfo.children[0].key), "Translation");
    const std::vector<uint8_t> translation = {0x09, 0x04, 0xE4, 0x04};  // 0x0409, 1252
    // The two WORDs are stored little-endian.
    EXPECT_EQ(varInfo.children[0].value, translation);
}

TEST_P(UtilityResources, ManifestAsksForAsInvokerOnly) {
    const peres::Resource& manifest = One(kRtManifest, 1);
    // The bytes are taken as they are, with no decoding.
    const std::string xml(manifest.data.begin(), manifest.data.end());
    EXPECT_NE(xml.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"), std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("Common-Controls"), std::string::npos) << "no common controls version 6";
    EXPECT_EQ(xml.find("<dependency"), std::string::npos);
    // With no <application element, the manifest asks for nothing beyond the execution level.
    EXPECT_EQ(xml.find("<application"), std::string::npos) << "nothing but the execution level";
}

TEST_P(UtilityResources, IconGroupOfThirteenImages) {
    std::vector<resfmt::IconGroupEntry> entries;
    ASSERT_TRUE(resfmt::ParseIconGroup(One(kRtGroupIcon, 128).data, &entries));
    struct Image { int size, bpp; bool png; };
    // The order in which the group must list its images.
    const Image expected[] = {
        {48, 4, false}, {32, 4, false}, {24, 4, false}, {16, 4, false},
        {48, 8, false}, {32, 8, false}, {24, 8, false}, {16, 8, false},
        {256, 32, true},
        {48, 32, false}, {32, 32, false}, {24, 32, false}, {16, 32, false},
    };
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        const resfmt::IconGroupEntry& e = entries[i];
        const Image& want = expected[i];
        SCOPED_TRACE("image " + std::to_string(i + 1));
        // The group's width and height fields are bytes, so 256 is stored as 0.
        EXPECT_EQ(e.width, want.size == 256 ? 0 : want.size);
        EXPECT_EQ(e.height, want.size == 256 ? 0 : want.size);
        // 16 colours fit in the byte field; for 8 and 32 bits the field is 0.
        EXPECT_EQ(e.colorCount, want.bpp == 4 ? 16 : 0);
        EXPECT_EQ(e.planes, 1);
        EXPECT_EQ(e.bitCount, want.bpp);

        // Each image is found by the id its group entry names, and its size must match bytesInRes.
        const peres::Resource& image = One(kRtIcon, e.id);
        EXPECT_EQ(image.data.size(), e.bytesInRes);
        // 40 bytes, the size of BITMAPINFOHEADER, must be present before either header form is
        // read.
        ASSERT_GE(image.data.size(), 40u);
        if (want.png) {
            const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
            ASSERT_EQ(std::memcmp(image.data.data(), signature, 8), 0);
            // PNG integers are big-endian; IHDR's width sits at 16 and its height at 20, after the
            // 8-byte signature and the chunk's 4-byte length and 4-byte type.
            auto be32 = [&](size_t at) {
                return (image.data[at] << 24) | (image.data[at + 1] << 16) | (image.data[at + 2] << 8) |
                       image.data[at + 3];
            };
            EXPECT_EQ(std::string(image.data.begin() + 12, image.data.begin() + 16), "IHDR");
            EXPECT_EQ(be32(16), 256);
            EXPECT_EQ(be32(20), 256);
            EXPECT_EQ(image.data[24], 8) << "bit depth";
            EXPECT_EQ(image.data[25], 6) << "RGBA";
        } else {
            BITMAPINFOHEADER header;
            std::memcpy(&header, image.data.data(), sizeof header);
            EXPECT_EQ(header.biSize, 40u);
            EXPECT_EQ(header.biWidth, want.size);
            EXPECT_EQ(header.biHeight, 2 * want.size) << "colour bitmap and mask";
            EXPECT_EQ(header.biBitCount, want.bpp);
            EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
            // 16 or 256 four-byte palette entries for 4 and 8 bits, and none at 32.
            const size_t palette = want.bpp == 4 ? 16 * 4 : want.bpp == 8 ? 256 * 4 : 0;
            // Rows are padded to whole DWORDs. For example, a 24-pixel image at 4 bits has colour
            // rows of (96+31)/32 = 3 DWORDs, or 12 bytes, and 1-bit mask rows of 4 bytes, so its
            // total is 40 + 64 + 24 × 16 = 488.
            const size_t colourRow = ((want.size * want.bpp + 31) / 32) * 4;
            const size_t maskRow = ((want.size + 31) / 32) * 4;
            EXPECT_EQ(image.data.size(), 40 + palette + want.size * (colourRow + maskRow));
        }
    }
}

// Every resource must be numbered and English US, and every one but the icons must be unique by
// type and id; the icons are counted apart, since the group names thirteen of them.
TEST_P(UtilityResources, NothingElseAndAllEnglishUs) {
    std::set<std::pair<uint32_t, uint32_t>> found;
    for (const peres::Resource& r : m_pe.resources) {
        EXPECT_TRUE(r.typeName.empty() && r.name.empty()) << "named resource";
        EXPECT_EQ(r.language, kEnglishUs) << "type " << r.typeId << " id " << r.nameId;
        if (r.typeId != kRtIcon) {
            EXPECT_TRUE(found.insert({r.typeId, r.nameId}).second) << "duplicate";
        }
    }
    // String block 7 is the one that holds id 101.
    const std::set<std::pair<uint32_t, uint32_t>> expected = {
        {kRtDialog, 100}, {kRtDialog, 102}, {kRtString, 7}, {kRtGroupIcon, 128}, {kRtVersion, 1},
        {kRtManifest, 1}};
    EXPECT_EQ(found, expected);
    EXPECT_EQ(m_pe.OfType(kRtIcon).size(), 13u);
}

// Runs each UtilityResources test once per build, with the names x64 and x86.
INSTANTIATE_TEST_SUITE_P(Builds, UtilityResources,
                         ::testing::Values(Build{"x64", true}, Build{"x86", false}),
                         [](const ::testing::TestParamInfo<Build>& info) { return info.param.arch; });

// The two builds carry the same resources but for dialog 100, whose icon
// width and version line differ and nothing else.
TEST(UtilityBuilds, DifferOnlyInTheAboutBox) {
    ASSERT_FALSE(g_x86Path.empty()) << "no path given for the x86 build (--x86=)";
    const peres::PeFile x64 = peres::Read(g_x64Path);
    const peres::PeFile x86 = peres::Read(g_x86Path);
    ASSERT_TRUE(x64.ok) << g_x64Path << ": " << x64.error;
    ASSERT_TRUE(x86.ok) << g_x86Path << ": " << x86.error;
    // Resources are compared pairwise in the reader's order, so both files must list them in the
    // same order.
    ASSERT_EQ(x64.resources.size(), x86.resources.size());
    for (size_t i = 0; i < x64.resources.size(); ++i) {
        const peres::Resource& a = x64.resources[i];
        const peres::Resource& b = x86.resources[i];
        ASSERT_TRUE(a.typeId == b.typeId && a.nameId == b.nameId && a.language == b.language);
        // The about box differs by design and is compared field by field below.
        if (a.typeId == kRtDialog && a.nameId == 100) continue;
        EXPECT_EQ(a.data, b.data) << "type " << a.typeId << " id " << a.nameId;
    }
    // at(0) throws instead of reading a dialog that is absent.
    resfmt::Dialog about64 = resfmt::ParseDialogEx(x64.Find(kRtDialog, 100).at(0)->data);
    resfmt::Dialog about86 = resfmt::ParseDialogEx(x86.Find(kRtDialog, 100).at(0)->data);
    ASSERT_TRUE(about64.ok && about86.ok);
    EXPECT_EQ(about64.items[0].cx, 20);
    EXPECT_EQ(about86.items[0].cx, 21);
    EXPECT_EQ(Narrow(about64.items[1].title.name), "Quorvel_Utility, Version 1.4 x64");
    EXPECT_EQ(Narrow(about86.items[1].title.name), "Quorvel_Utility, Version 1.4");
    // With those two fields set alike, every other field matches.
    about64.items[0].cx = about86.items[0].cx;
    about64.items[1].title = about86.items[1].title;
    ASSERT_EQ(about64.items.size(), about86.items.size());
    EXPECT_EQ(about64.style, about86.style);
    EXPECT_EQ(about64.title, about86.title);
    for (size_t i = 0; i < about64.items.size(); ++i) {
        const resfmt::DialogItem& p = about64.items[i];
        const resfmt::DialogItem& q = about86.items[i];
        SCOPED_TRACE("about item " + std::to_string(i + 1));
        // The class is compared by ordinal only.
        EXPECT_TRUE(p.id == q.id && p.style == q.style && p.exStyle == q.exStyle && p.x == q.x &&
                    p.y == q.y && p.cx == q.cx && p.cy == q.cy && p.title.name == q.title.name &&
                    p.title.ordinal == q.title.ordinal && p.windowClass.ordinal == q.windowClass.ordinal);
    }
}

// The reader agrees with Windows' own resource loader on the 64-bit file.
TEST(UtilityBuilds, ReaderMatchesTheSystemLoader) {
    const peres::PeFile pe = peres::Read(g_x64Path);
    ASSERT_TRUE(pe.ok) << pe.error;
    // LOAD_LIBRARY_AS_DATAFILE maps the file for its resources without running it.
    HMODULE module = LoadLibraryExA(g_x64Path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << GetLastError();
    for (const peres::Resource& r : pe.resources) {
        SCOPED_TRACE("type " + std::to_string(r.typeId) + " id " + std::to_string(r.nameId));
        // Looks each resource up by the same type, id and language, then compares its size and
        // bytes.
        HRSRC found = FindResourceExA(module, MAKEINTRESOURCEA(r.typeId), MAKEINTRESOURCEA(r.nameId),
                                      static_cast<WORD>(r.language));
        ASSERT_NE(found, nullptr);
        ASSERT_EQ(SizeofResource(module, found), r.data.size());
        const void* bytes = LockResource(LoadResource(module, found));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::memcmp(bytes, r.data.data(), r.data.size()), 0);
    }
    char text[256];
    // 25 is the length of the expected string, without its terminator.
    EXPECT_EQ(LoadStringA(module, 101, text, sizeof text), 25);
    EXPECT_STREQ(text, "&About Quorvel_Utility...");
    // There is no string 0xE000, so LoadStringA returns 0.
    EXPECT_EQ(LoadStringA(module, 0xE000, text, sizeof text), 0);
    FreeLibrary(module);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed the options it knows, so the path options are among the
    // ones left.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // rfind at position 0 tests for the prefix, and substr(6) drops the 6-character prefix.
        if (arg.rfind("--x86=", 0) == 0) g_x86Path = arg.substr(6);
        else if (arg.rfind("--x64=", 0) == 0) g_x64Path = arg.substr(6);
    }
    // A Unix path given by the build names a file on drive Z: of the prefix.
    for (std::string* path : {&g_x64Path, &g_x86Path})
        if (!path->empty() && (*path)[0] == '/') *path = "Z:" + *path;
    return RUN_ALL_TESTS();
}
