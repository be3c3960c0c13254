// Builds small synthetic ELF files so that the version reader can be fed every
// class, byte order and kind of damage without a cross compiler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ElfSection {
    std::string name;
    uint32_t type = 1;  // program data
    std::vector<uint8_t> data;
};

struct ElfLayout {
    bool wide = true;    // ELF64
    bool little = true;
    bool extendedCount = false;  // section count and name index kept in section 0
};

struct ElfImage {
    ElfLayout layout;
    std::vector<uint8_t> bytes;
    uint64_t sectionTableOffset = 0;
    size_t sectionEntrySize = 0;
    size_t sectionCount = 0;  // the null section and the name table included

    // Header and section header fields, written in the image's byte order.
    void SetHeaderSectionTableOffset(uint64_t value);
    void SetHeaderSectionCount(uint16_t value);
    void SetHeaderNamesIndex(uint16_t value);
    void SetSectionName(size_t index, uint32_t value);
    void SetSectionType(size_t index, uint32_t value);
    void SetSectionOffset(size_t index, uint64_t value);
    void SetSectionSize(size_t index, uint64_t value);
    uint64_t SectionOffset(size_t index) const;

private:
    void Put(size_t at, uint64_t value, size_t width);
    uint64_t Get(size_t at, size_t width) const;
    size_t SectionField(size_t index, size_t field32, size_t field64) const;
};

// Sections land in order after the null section; the name table comes last.
ElfImage BuildElfImage(const ElfLayout& layout, const std::vector<ElfSection>& sections);

// The 16-byte record: magic, then the two version words in the given byte order.
std::vector<uint8_t> VersionRecord(uint64_t version, bool little,
                                   const std::string& magic = "ZOTAVER1");

constexpr uint64_t FileVersion(uint16_t major, uint16_t minor, uint16_t release, uint16_t build)
{
    return (uint64_t{major} << 48) | (uint64_t{minor} << 32) | (uint64_t{release} << 16) | build;
}
