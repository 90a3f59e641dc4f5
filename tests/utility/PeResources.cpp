/*
 * Reads a whole PE file into memory and flattens its resource tree into a list of resources, each
 * with type, name, language and data bytes. Read checks the DOS and PE signatures, finds the
 * resource data directory and the section table, and maps each RVA to a file offset through the
 * section that holds it. The three directory levels under the resource root are taken as type,
 * name and language, in that order. All reads share one Reader whose failed flag stops the walk
 * and turns the result into an error; ok is set only when the whole tree was read.
 */
#include "PeResources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace peres {
namespace {

// Reads fixed-size fields at absolute file offsets; a read past the end returns 0 and sets failed,
// which callers test once after a batch of reads instead of after each one.
struct Reader {
    const std::vector<uint8_t>& bytes;
    bool failed = false;

    uint32_t U32(size_t at) {
        if (at + 4 > bytes.size()) { failed = true; return 0; }
        uint32_t v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    }
    uint16_t U16(size_t at) {
        if (at + 2 > bytes.size()) { failed = true; return 0; }
        uint16_t v;
        std::memcpy(&v, &bytes[at], 2);
        return v;
    }
};

struct Section {
    uint32_t rva, size, fileOffset;
};

}  // namespace

// Only entries whose type and name are both numeric match; the returned pointers point into
// resources and hold only while that vector lives unchanged.
std::vector<const Resource*> PeFile::Find(uint32_t typeId, uint32_t nameId) const {
    std::vector<const Resource*> out;
    for (const Resource& r : resources)
        if (r.typeName.empty() && r.typeId == typeId && r.name.empty() && r.nameId == nameId)
            out.push_back(&r);
    return out;
}

std::vector<const Resource*> PeFile::OfType(uint32_t typeId) const {
    std::vector<const Resource*> out;
    for (const Resource& r : resources)
        if (r.typeName.empty() && r.typeId == typeId) out.push_back(&r);
    return out;
}

PeFile Read(const std::string& path) {
    PeFile pe;
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    } else {
        pe.error = "cannot open " + path;
        return pe;
    }
    Reader rd{bytes};
    // The offset of the PE signature is stored at 0x3C; in a file too short for these reads they
    // return 0, so the signature checks reject it.
    const uint32_t peOffset = rd.U32(0x3C);
    if (rd.U16(0) != 0x5A4D || rd.U32(peOffset) != 0x00004550) {
        pe.error = "not a PE file";
        return pe;
    }
    const size_t coff = peOffset + 4;
    pe.machine = rd.U16(coff);
    const uint16_t sectionCount = rd.U16(coff + 2);
    const uint16_t optionalSize = rd.U16(coff + 16);
    const size_t optional = coff + 20;
    const uint16_t magic = rd.U16(optional);
    // The data directories follow the fixed part: 96 bytes (PE32), 112 (PE32+).
    const size_t directories = optional + (magic == 0x20B ? 112 : 96);
    // The resource directory is entry 2 of the data directories, each 8 bytes with the RVA first.
    const uint32_t resourceRva = rd.U32(directories + 2 * 8);

    std::vector<Section> sections;
    const size_t table = optional + optionalSize;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        // Each section header is 40 bytes: virtual size at +8, RVA at +12, raw size at +16, raw
        // data offset at +20. The larger size is used so that an RVA within either range maps.
        const size_t s = table + 40u * i;
        sections.push_back({rd.U32(s + 12), std::max(rd.U32(s + 8), rd.U32(s + 16)), rd.U32(s + 20)});
    }
    // Example: a section at RVA 0x3000 with file offset 0x400 maps RVA 0x3010 to 0x410. An RVA in
    // no section sets failed and yields 0.
    auto fileOffset = [&](uint32_t rva) -> size_t {
        for (const Section& s : sections)
            if (rva >= s.rva && rva < s.rva + s.size) return s.fileOffset + (rva - s.rva);
        rd.failed = true;
        return 0;
    };
    if (rd.failed || resourceRva == 0) {
        pe.error = "no resource directory";
        return pe;
    }
    // Name offsets and subdirectory offsets everywhere in the tree are counted from this root.
    const size_t root = fileOffset(resourceRva);

    // A name is a 16-bit count of UTF-16 units followed by the units, with no terminator.
    auto readName = [&](uint32_t offset) {
        const size_t at = root + offset;
        const uint16_t length = rd.U16(at);
        std::u16string name;
        for (uint16_t i = 0; i < length; ++i) name.push_back(static_cast<char16_t>(rd.U16(at + 2 + 2u * i)));
        return name;
    };
    // Calls visit(id, name, offset, isDirectory) for each entry of a directory.
    auto entries = [&](size_t dir, auto&& visit) {
        // Named and id entries follow the 16-byte directory header as 8-byte records, so their two
        // counts are summed. The loop stops as soon as any read has failed, which also ends the
        // enclosing levels.
        const unsigned count = rd.U16(dir + 12) + rd.U16(dir + 14);
        for (unsigned i = 0; i < count && !rd.failed; ++i) {
            const size_t e = dir + 16 + 8u * i;
            const uint32_t nameField = rd.U32(e);
            const uint32_t target = rd.U32(e + 4);
            std::u16string name;
            uint32_t id = 0;
            // With the high bit set, the low 31 bits are a name offset from root; otherwise the
            // field is the id.
            if (nameField & 0x80000000u) name = readName(nameField & 0x7FFFFFFFu);
            else id = nameField;
            visit(id, name, target & 0x7FFFFFFFu, (target & 0x80000000u) != 0);
        }
    };
    // The depth of nesting, not the directory flag passed to visit, decides how an entry is read:
    // a third-level target is taken as a data entry holding an RVA and a size.
    entries(root, [&](uint32_t typeId, const std::u16string& typeName, uint32_t typeDir, bool) {
        entries(root + typeDir, [&](uint32_t nameId, const std::u16string& name, uint32_t nameDir, bool) {
            entries(root + nameDir, [&](uint32_t language, const std::u16string&, uint32_t dataEntry, bool) {
                const size_t entry = root + dataEntry;
                const uint32_t rva = rd.U32(entry);
                const uint32_t size = rd.U32(entry + 4);
                const size_t at = fileOffset(rva);
                // Data lying beyond the end of the file fails the whole read rather than being cut
                // short.
                if (rd.failed || at + size > bytes.size()) {
                    rd.failed = true;
                    return;
                }
                Resource r;
                r.typeId = typeId;
                r.typeName = typeName;
                r.nameId = nameId;
                r.name = name;
                r.language = language;
                r.data.assign(bytes.begin() + at, bytes.begin() + at + size);
                pe.resources.push_back(std::move(r));
            });
        });
    });
    if (rd.failed) {
        pe.error = "resource tree runs out of the file";
        return pe;
    }
    pe.ok = true;
    return pe;
}

}  // namespace peres
