/*
 * Reads a version record out of an ELF file and turns it into text, finds shared libraries and
 * matches wildcards. ReadFileVersion opens the file, and ReadVersionRecord walks its section
 * headers through ElfFile while ElfFormat decodes the numbers; a failure on the way ends as 0.
 * BuildVersionString takes that path for the program's own binary, HasWindowsMediaCore9 for the
 * file that FindLibrary returns. ProgramVersion keeps its value between calls and has to be
 * assigned before ProgramCaption gives a full caption.
 */
#include "utils.h"

#include "platform/io/RegularFd.h"
#include "platform/io/UniqueFd.h"
#include "platform/io/WholeIo.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

std::string ProgramVersion;

std::string ProgramCaption()
{
    return "TQ MP3 Encoder v" + ProgramVersion;
}

namespace {

// The record that zota_embed_version places in every binary of ours.
constexpr char VersionSectionName[] = ".zota_version";
// An array rather than a string literal, so that size() is 8 and no terminator enters the
// comparison.
constexpr std::array<char, 8> VersionMagic{'Z', 'O', 'T', 'A', 'V', 'E', 'R', '1'};
// The 8 magic bytes, then two 32-bit words: major and minor in the first, release and build in the
// second.
constexpr size_t VersionRecordSize = 16;

constexpr uint32_t SectionTypeNoBits = 8;  // occupies no file space
// Marks a section index too large for the header's 16-bit field.
constexpr uint32_t SectionIndexExtended = 0xffff;

// Reads the ELF file through bounds-checked positional reads: every offset in
// it is untrusted.
class ElfFile {
public:
    // Borrows the descriptor and never closes it, so the caller has to keep it open as long as
    // this object is used.
    ElfFile(int fd, uint64_t size) : fd_(fd), size_(size) {}

    bool read(uint64_t offset, void* buffer, size_t length) const
    {
        // Subtracting after the first test cannot wrap, whereas offset + length could. With size
        // 100 and offset 90, a length of 16 is refused because only 10 bytes remain.
        if (offset > size_ || length > size_ - offset)
            return false;
        return ReadAllAt(fd_, buffer, length, static_cast<off_t>(offset));
    }

    uint64_t size() const { return size_; }

private:
    int fd_;
    uint64_t size_;
};

struct ElfFormat {
    bool wide = false;    // ELF64
    bool little = true;   // byte order of every field, the record included

    // Takes the most significant byte first, whichever end it is stored at: the little-endian
    // bytes 34 12 give 0x1234. The width must not exceed 8, or the top bytes are shifted out.
    uint64_t field(const unsigned char* at, size_t width) const
    {
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i) {
            const size_t index = little ? width - 1 - i : i;
            value = (value << 8) | at[index];
        }
        return value;
    }
};

struct SectionHeader {
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
};

struct SectionTable {
    uint64_t offset = 0;
    uint64_t entrySize = 0;
    uint64_t count = 0;
    uint64_t namesIndex = 0;
};

// Decodes the header at index into one layout for both ELF classes. The product below cannot
// overflow, because ReadSectionTable has limited the count to what fits in the file, or the index
// is 0.
std::optional<SectionHeader> ReadSectionHeader(const ElfFile& file, const ElfFormat& format,
                                               const SectionTable& table, uint64_t index)
{
    if (index >= table.count)
        return std::nullopt;
    std::array<unsigned char, 64> raw{};
    // The fixed size of a section header in each class. entrySize may be larger, in which case the
    // rest of the entry is skipped.
    const size_t length = format.wide ? 64 : 40;
    if (!file.read(table.offset + index * table.entrySize, raw.data(), length))
        return std::nullopt;
    SectionHeader header;
    header.name = static_cast<uint32_t>(format.field(&raw[0], 4));
    header.type = static_cast<uint32_t>(format.field(&raw[4], 4));
    if (format.wide) {
        header.offset = format.field(&raw[24], 8);
        header.size = format.field(&raw[32], 8);
        header.link = static_cast<uint32_t>(format.field(&raw[40], 4));
    } else {
        header.offset = format.field(&raw[16], 4);
        header.size = format.field(&raw[20], 4);
        header.link = static_cast<uint32_t>(format.field(&raw[24], 4));
    }
    return header;
}

// Also fills format, which later reads of the same file need for their widths and byte order. Only
// the first 16 bytes are laid out alike in both classes, so they are read and checked before the
// rest of the header.
std::optional<SectionTable> ReadSectionTable(const ElfFile& file, ElfFormat& format)
{
    std::array<unsigned char, 64> ident{};
    if (!file.read(0, ident.data(), 16))
        return std::nullopt;
    if (ident[0] != 0x7f || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F' || ident[6] != 1)
        return std::nullopt;
    if (ident[4] != 1 && ident[4] != 2)
        return std::nullopt;
    if (ident[5] != 1 && ident[5] != 2)
        return std::nullopt;
    format.wide = ident[4] == 2;
    format.little = ident[5] == 1;

    const size_t headerSize = format.wide ? 64 : 52;
    if (!file.read(0, ident.data(), headerSize))
        return std::nullopt;
    SectionTable table;
    // Three 16-bit fields lie next to each other here: entry size, entry count and the index of
    // the section holding the names.
    const unsigned char* const tail = format.wide ? &ident[0x3a] : &ident[0x2e];
    table.offset = format.wide ? format.field(&ident[0x28], 8) : format.field(&ident[0x20], 4);
    table.entrySize = format.field(tail, 2);
    table.count = format.field(tail + 2, 2);
    table.namesIndex = format.field(tail + 4, 2);

    // The lower limit on the entry size also keeps the division further down from dividing by
    // zero.
    if (table.offset == 0 || table.entrySize < (format.wide ? 64u : 40u))
        return std::nullopt;
    if (table.count == 0 || table.namesIndex == SectionIndexExtended) {
        // Many sections: the real figures live in the first section header.
        const SectionTable first{table.offset, table.entrySize, 1, 0};
        // The count is not known yet, so a table of one entry lets ReadSectionHeader fetch entry 0
        // and nothing else.
        const auto zero = ReadSectionHeader(file, format, first, 0);
        if (!zero)
            return std::nullopt;
        if (table.count == 0)
            table.count = zero->size;
        if (table.namesIndex == SectionIndexExtended)
            table.namesIndex = zero->link;
    }
    // A table that cannot fit in the file is a lie; this also bounds the loop.
    if (table.offset > file.size() || table.count > (file.size() - table.offset) / table.entrySize)
        return std::nullopt;
    return table;
}

// Compares the terminator too, so a longer name that merely begins with the wanted one does not
// match.
bool HasName(const ElfFile& file, const SectionHeader& names, uint32_t nameOffset)
{
    constexpr size_t length = sizeof VersionSectionName;  // with its terminator
    if (nameOffset > names.size || length > names.size - nameOffset)
        return false;
    std::array<char, length> name{};
    return file.read(names.offset + nameOffset, name.data(), length) &&
           std::memcmp(name.data(), VersionSectionName, length) == 0;
}

// The first section of the wanted name decides: if it is too short or lacks the magic, the result
// is 0 and no later section is tried.
uint64_t ReadVersionRecord(const ElfFile& file)
{
    ElfFormat format;
    const auto table = ReadSectionTable(file, format);
    if (!table)
        return 0;
    // An index beyond the table is refused by ReadSectionHeader, so it needs no check of its own.
    const auto names = ReadSectionHeader(file, format, *table, table->namesIndex);
    if (!names || names->type == SectionTypeNoBits)
        return 0;
    // Entry 0 is reserved by ELF and describes no real section.
    for (uint64_t index = 1; index < table->count; ++index) {
        const auto section = ReadSectionHeader(file, format, *table, index);
        if (!section)
            return 0;
        if (!HasName(file, *names, section->name))
            continue;
        if (section->type == SectionTypeNoBits || section->size < VersionRecordSize)
            return 0;
        std::array<unsigned char, VersionRecordSize> record{};
        if (!file.read(section->offset, record.data(), record.size()))
            return 0;
        if (std::memcmp(record.data(), VersionMagic.data(), VersionMagic.size()) != 0)
            return 0;
        return (format.field(&record[8], 4) << 32) | format.field(&record[12], 4);
    }
    return 0;
}

std::filesystem::path ExecutableDirectory()
{
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

// The path the dynamic loader picks for name, by its own search order.
std::string LoaderPath(const std::string& name)
{
    // With RTLD_NOLOAD this gives a handle only if the library is already mapped, so nothing is
    // loaded by this attempt.
    void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle)
        // Kept mapped: the program loads what it asks about right afterwards,
        // and unmapping FFmpeg-backed libraries again is neither cheap nor clean.
        handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle)
        return {};
    // The name is copied before dlclose, as the link map belongs to the loader.
    std::string path;
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
        path = map->l_name;
    ::dlclose(handle);
    return path;
}

} // namespace

// Release 0 is a beta, 1 to 14 a release candidate, and 15 or more gets no suffix. The fields 1,
// 2, 3, 40 give "1.2.40 RC3": the build comes third and the release shows only in the suffix.
std::string FormatVersionString(uint64_t fileVersion)
{
    const auto part = [fileVersion](int shift) {
        return static_cast<unsigned>((fileVersion >> shift) & 0xffff);
    };
    const unsigned release = part(16);
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u", part(48), part(32), part(0));
    std::string result = text;
    if (release == 0)
        result += " beta";
    else if (release < 15)
        result += " RC" + std::to_string(release);
    return result;
}

// A binary without a readable record has version 0 and so yields "0.0.0 beta".
std::string BuildVersionString()
{
    return FormatVersionString(ReadFileVersion("/proc/self/exe"));
}

// The descriptor stays open in fd until the record has been read, since ElfFile only borrows it.
uint64_t ReadFileVersion(const std::string& path)
{
    struct stat info {};
    const UniqueFd fd = OpenRegularFd(path.c_str(), info);
    if (!fd.valid() || info.st_size <= 0)
        return 0;
    return ReadVersionRecord(ElfFile(fd.get(), static_cast<uint64_t>(info.st_size)));
}

// Tries the folders beside the program first and asks the loader last. A name with a slash is
// refused, because dlopen would take it as a path and skip its search order.
std::string FindLibrary(const std::string& baseName)
{
    if (baseName.empty() || baseName.find('/') != std::string::npos)
        return {};
    const std::string fileName = "lib" + baseName + ".so";
    const auto own = ExecutableDirectory();
    if (!own.empty()) {
        // Found as a file, the installed library needs no trial dlopen, which
        // would map wmvcore and the FFmpeg libraries behind it.
        for (const auto& candidate : {own / fileName, (own / ZOTA_LIB_FROM_BIN / fileName).lexically_normal(),
                                      (own / ".." / "lib" / fileName).lexically_normal()}) {
            // With an error code a candidate that cannot be examined counts as absent instead of
            // throwing, and the next one is tried.
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error))
                return candidate.string();
        }
    }
    return LoaderPath(fileName);
}

// The major version is the top 16 bits. A library without a version record reads as 0 and
// therefore counts as too old.
bool HasWindowsMediaCore9()
{
    const std::string path = FindLibrary("wmvcore");
    return !path.empty() && (ReadFileVersion(path) >> 48) >= 9;
}

// A star is first tried with the nearest place its following literal occurs; a later mismatch
// moves that place forward.
bool WildcardMatch(const std::string& pattern, const char* text, int start)
{
    if (pattern.empty() || !text || start < 1)
        return false;
    // Never step before or beyond the text the caller handed in.
    const size_t length = std::strlen(text);
    if (static_cast<size_t>(start) > length + 1)
        return false;

    constexpr size_t unset = std::string::npos;
    const size_t patternEnd = pattern.size();
    size_t p = 0;
    // A start of length + 1 lands on the terminator, so the text to match is empty: "*" accepts
    // it, "a" does not.
    size_t t = static_cast<size_t>(start) - 1;
    size_t afterStar = unset;     // pattern position behind the latest star
    size_t afterLiteral = unset;  // text position behind the literal last found after a star
    bool starPhase = false;

    for (;;) {
        if (!starPhase) {
            if (p == patternEnd) {
                if (text[t] == '\0')
                    return true;
                if (afterStar == unset || afterLiteral == unset)
                    return false;
                p = afterStar;
                t = afterLiteral;
                starPhase = true;
                continue;
            }
            const char c = pattern[p];
            if (c == '*') {
                afterStar = ++p;
                starPhase = true;
            } else if (text[t] == '\0') {
                return false;
            } else if (c == '?' || c == text[t]) {
                ++p;
                ++t;
            } else if (afterStar != unset && afterLiteral != unset) {
                // Only the latest star is retried; earlier ones keep the text they have already
                // taken.
                p = afterStar;
                t = afterLiteral;
                starPhase = true;
            } else {
                return false;
            }
            continue;
        }

        if (p == patternEnd)
            return true;
        const char c = pattern[p];
        if (c == '*') {
            afterStar = ++p;
        } else if (c == '?') {
            if (text[t] == '\0')
                return false;
            ++p;
            ++t;
        } else {
            while (text[t] != '\0' && text[t] != c)
                ++t;
            if (text[t] == '\0')
                return false;
            // Remembered behind the literal, so that each retry begins further on and the loop
            // comes to an end.
            afterLiteral = ++t;
            ++p;
            starPhase = false;
        }
    }
}
