// PeResources.h - reads the resource tree of a PE file (32- or 64-bit) from
// its bytes, so that one test process can check both builds' executables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peres {

struct Resource {
    // Ids are numbers in these files; a named entry has id 0 and its name.
    uint32_t typeId = 0;
    std::u16string typeName;
    uint32_t nameId = 0;
    std::u16string name;
    uint32_t language = 0;
    std::vector<uint8_t> data;
};

struct PeFile {
    bool ok = false;
    std::string error;
    uint16_t machine = 0;  // IMAGE_FILE_MACHINE_AMD64 (0x8664) or _I386 (0x14C)
    std::vector<Resource> resources;

    // Resources of a numeric type and id; any language.
    std::vector<const Resource*> Find(uint32_t typeId, uint32_t nameId) const;
    std::vector<const Resource*> OfType(uint32_t typeId) const;
};

PeFile Read(const std::string& path);

}  // namespace peres
