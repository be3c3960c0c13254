/*
 * Assembles an ELF file in memory as a byte vector and lets a caller overwrite single header
 * fields afterwards. BuildElfImage lays out the file header, the section data and then the section
 * table, and fills in the fields largely through the setters. These pick a field's position and
 * width from the layout and go through Put, which applies the byte order. The layout, table offset
 * and entry size must therefore be in place before a section field is set.
 */
#include "ElfImage.h"

#include <stdexcept>

// Stores only the low width bytes of value; higher bits are dropped without an error. Byte i
// counts from the least significant end, so 0x0102 with width 2 becomes 02 01 in little-endian
// order and 01 02 in big-endian order.
void ElfImage::Put(size_t at, uint64_t value, size_t width)
{
    if (at + width > bytes.size())
        throw std::out_of_range("field outside the image");
    for (size_t i = 0; i < width; ++i) {
        const size_t index = layout.little ? i : width - 1 - i;
        bytes[at + index] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint64_t ElfImage::Get(size_t at, size_t width) const
{
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        const size_t index = layout.little ? i : width - 1 - i;
        value |= uint64_t{bytes.at(at + index)} << (8 * i);
    }
    return value;
}

// For section 3, the size field sits at table + 3 * 64 + 32 in a wide image and at table + 3 * 40
// + 20 in a narrow one.
size_t ElfImage::SectionField(size_t index, size_t field32, size_t field64) const
{
    return static_cast<size_t>(sectionTableOffset) + index * sectionEntrySize +
           (layout.wide ? field64 : field32);
}

void ElfImage::SetHeaderSectionTableOffset(uint64_t value)
{
    if (layout.wide)
        Put(0x28, value, 8);
    else
        Put(0x20, value, 4);
}

void ElfImage::SetHeaderSectionCount(uint16_t value) { Put(layout.wide ? 0x3c : 0x30, value, 2); }
void ElfImage::SetHeaderNamesIndex(uint16_t value) { Put(layout.wide ? 0x3e : 0x32, value, 2); }
void ElfImage::SetSectionName(size_t index, uint32_t value) { Put(SectionField(index, 0, 0), value, 4); }
void ElfImage::SetSectionType(size_t index, uint32_t value) { Put(SectionField(index, 4, 4), value, 4); }

void ElfImage::SetSectionOffset(size_t index, uint64_t value)
{
    Put(SectionField(index, 16, 24), value, layout.wide ? 8 : 4);
}

void ElfImage::SetSectionSize(size_t index, uint64_t value)
{
    Put(SectionField(index, 20, 32), value, layout.wide ? 8 : 4);
}

uint64_t ElfImage::SectionOffset(size_t index) const
{
    return Get(SectionField(index, 16, 24), layout.wide ? 8 : 4);
}

ElfImage BuildElfImage(const ElfLayout& layout, const std::vector<ElfSection>& sections)
{
    ElfImage image;
    image.layout = layout;
    const size_t headerSize = layout.wide ? 64 : 52;
    image.sectionEntrySize = layout.wide ? 64 : 40;
    image.sectionCount = sections.size() + 2;
    image.bytes.assign(headerSize, 0);

    std::vector<ElfSection> all;
    all.push_back({"", 0, {}});
    all.insert(all.end(), sections.begin(), sections.end());
    // The table starts with a zero byte so that name offset 0 reads as the empty name. With .text
    // first, its offset is 1 and the following name starts at 7.
    ElfSection names{".shstrtab", 3, {0}};
    std::vector<uint32_t> nameOffsets;
    for (const auto& section : all) {
        if (section.name.empty()) {
            nameOffsets.push_back(0);
            continue;
        }
        nameOffsets.push_back(static_cast<uint32_t>(names.data.size()));
        names.data.insert(names.data.end(), section.name.begin(), section.name.end());
        names.data.push_back(0);
    }
    // The table's own name has to go in before the table is copied into all, or the copy would
    // lack it.
    nameOffsets.push_back(static_cast<uint32_t>(names.data.size()));
    names.data.insert(names.data.end(), names.name.begin(), names.name.end());
    names.data.push_back(0);
    all.push_back(names);

    std::vector<uint64_t> offsets;
    for (const auto& section : all) {
        while (image.bytes.size() % 8 != 0)
            image.bytes.push_back(0);
        offsets.push_back(section.data.empty() ? 0 : image.bytes.size());
        image.bytes.insert(image.bytes.end(), section.data.begin(), section.data.end());
    }
    while (image.bytes.size() % 8 != 0)
        image.bytes.push_back(0);
    // Nothing follows the section table, so cutting even one byte off the file damages it.
    image.sectionTableOffset = image.bytes.size();
    image.bytes.resize(image.bytes.size() + all.size() * image.sectionEntrySize, 0);

    const uint8_t ident[] = {0x7f, 'E', 'L', 'F', uint8_t(layout.wide ? 2 : 1),
                             uint8_t(layout.little ? 1 : 2), 1};
    std::copy(std::begin(ident), std::end(ident), image.bytes.begin());
    image.SetHeaderSectionTableOffset(image.sectionTableOffset);
    // Section header entry size, right before the count.
    const size_t entrySizeField = layout.wide ? 0x3a : 0x2e;
    // Both sizes, 64 and 40, fit in the low byte of this two-byte field.
    image.bytes[entrySizeField + (layout.little ? 0 : 1)] = static_cast<uint8_t>(image.sectionEntrySize);
    const auto namesIndex = static_cast<uint16_t>(all.size() - 1);
    // Header count 0 and names index 0xffff tell an ELF reader to take the real values from
    // section 0: the count from its size field, the index from its link field. Only the link's low
    // byte is written, so the index must stay below 256.
    if (layout.extendedCount) {
        image.SetHeaderSectionCount(0);
        image.SetHeaderNamesIndex(0xffff);
        image.SetSectionSize(0, all.size());
        const size_t linkField = static_cast<size_t>(image.sectionTableOffset) + (layout.wide ? 40 : 24);
        image.bytes[linkField + (layout.little ? 0 : 3)] = static_cast<uint8_t>(namesIndex);
    } else {
        image.SetHeaderSectionCount(static_cast<uint16_t>(all.size()));
        image.SetHeaderNamesIndex(namesIndex);
    }
    // Starts at 1 because writing the size of section 0 here would erase the extended count.
    for (size_t i = 1; i < all.size(); ++i) {
        image.SetSectionName(i, nameOffsets[i]);
        image.SetSectionType(i, all[i].type);
        image.SetSectionOffset(i, offsets[i]);
        image.SetSectionSize(i, all[i].data.size());
    }
    return image;
}

std::vector<uint8_t> VersionRecord(uint64_t version, bool little, const std::string& magic)
{
    std::vector<uint8_t> record(magic.begin(), magic.end());
    record.resize(8, 0);
    for (const uint32_t word : {uint32_t(version >> 32), uint32_t(version)}) {
        for (size_t i = 0; i < 4; ++i) {
            const size_t shift = little ? 8 * i : 8 * (3 - i);
            record.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
    record.resize(16, 0);
    return record;
}
