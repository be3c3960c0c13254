// Version texts and the version record read from files, real and synthetic.
#include "ElfImage.h"
#include "VersionText.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

namespace {

// ---- version texts --------------------------------------------------------

struct VersionTextCase {
    // Four 16-bit fields as packed by FileVersion: major, minor, release and build, from the top
    // down.
    uint64_t version;
    const char* text;
};

class VersionTextTest : public ::testing::TestWithParam<VersionTextCase> {};

TEST_P(VersionTextTest, FormatsMajorMinorBuildAndReleaseSuffix)
{
    EXPECT_EQ(FormatVersionString(GetParam().version), GetParam().text);
}

// The third argument picks the suffix: 0 gives beta, 1 to 14 give RC with that number, 15 and
// above give none. FileVersion(1, 0, 3, 7) thus reads 1.0.7 RC3, with the build number as third
// part. The rows cover both sides of these limits and 65535, the largest value a field can hold.
INSTANTIATE_TEST_SUITE_P(Table, VersionTextTest, ::testing::Values(
    VersionTextCase{FileVersion(0, 2, 0, 12), "0.2.12 beta"},
    VersionTextCase{FileVersion(1, 0, 3, 7), "1.0.7 RC3"},
    VersionTextCase{FileVersion(1, 1, 15, 40), "1.1.40"},
    VersionTextCase{FileVersion(1, 0, 1, 0), "1.0.0 RC1"},
    VersionTextCase{FileVersion(1, 0, 14, 2), "1.0.2 RC14"},
    VersionTextCase{FileVersion(3, 0, 16, 1), "3.0.1"},
    VersionTextCase{FileVersion(0, 0, 65535, 65535), "0.0.65535"},
    VersionTextCase{FileVersion(65535, 65535, 0, 65535), "65535.65535.65535 beta"},
    VersionTextCase{FileVersion(2, 17, 0, 3), "2.17.3 beta"},
    VersionTextCase{0, "0.0.0 beta"}));

TEST(BuildVersionString, WithoutRecordOfItsOwnIsZeroBeta)
{
    // This test executable carries no version record.
    EXPECT_EQ(BuildVersionString(), "0.0.0 beta");
}

// ---- ReadFileVersion on real files ----------------------------------------

class FileVersionTest : public ::testing::Test {
protected:
    // The stream closes on return, so the file is complete before a reader opens it. Writing the
    // same name again replaces the content, which the loops below rely on.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Stream buffer iterators take the raw bytes and skip no whitespace. A file that cannot be
    // opened gives an empty vector.
    static std::vector<uint8_t> Load(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    QTemporaryDir dir;
};

// The expected numbers must match the records built into the test libraries and the probe.
TEST_F(FileVersionTest, ReadsEmbeddedRecords)
{
    EXPECT_EQ(ReadFileVersion(ZOTA_TEST_WMVCORE9), FileVersion(9, 0, 0, 1));
    EXPECT_EQ(ReadFileVersion(ZOTA_TEST_WMVCORE10), FileVersion(10, 0, 0, 3));
    EXPECT_EQ(ReadFileVersion(ZOTA_TEST_WMVCORE8), FileVersion(8, 1, 0, 7));
    EXPECT_EQ(ReadFileVersion(ZOTA_TEST_VERSION_PROBE), FileVersion(0, 2, 0, 12));
}

// Zero covers quite different cases: a missing file, an empty path, a folder, a device, an empty
// file, plain text, a library without a record, and this test program itself.
TEST_F(FileVersionTest, NoVersionGivesZero)
{
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(ReadFileVersion(dir.filePath("missing.so").toStdString()), 0u);
    EXPECT_EQ(ReadFileVersion(""), 0u);
    EXPECT_EQ(ReadFileVersion(dir.path().toStdString()), 0u);
    EXPECT_EQ(ReadFileVersion("/dev/null"), 0u);
    EXPECT_EQ(ReadFileVersion(Write("empty", {})), 0u);
    EXPECT_EQ(ReadFileVersion(Write("text.txt", {'h', 'e', 'l', 'l', 'o', '\n'})), 0u);
    EXPECT_EQ(ReadFileVersion(ZOTA_TEST_UNVERSIONED), 0u);
    EXPECT_EQ(ReadFileVersion("/proc/self/exe"), 0u);
}

// Opening a FIFO for reading normally blocks until a writer appears, and none does here. The test
// ends only if ReadFileVersion avoids that wait.
TEST_F(FileVersionTest, FifoDoesNotHang)
{
    const std::string path = dir.filePath("pipe").toStdString();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadFileVersion(path), 0u);
}

TEST_F(FileVersionTest, TruncatedLibraryGivesZero)
{
    const auto whole = Load(ZOTA_TEST_WMVCORE9);
    // Keeps the lengths below in range, with half the file still above 64. Length 4 leaves just
    // the ELF magic, 16 the identification bytes, and 63 and 64 lie on either side of a complete
    // ELF64 header.
    ASSERT_GT(whole.size(), 1000u);
    // Section headers sit at the end of a linked file: every cut loses them.
    for (const size_t length : {size_t{4}, size_t{16}, size_t{63}, size_t{64}, whole.size() / 2,
                                whole.size() - 64, whole.size() - 1}) {
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(ReadFileVersion(Write("cut.so", part)), 0u) << length;
    }
}

TEST_F(FileVersionTest, DamagedMagicGivesZero)
{
    auto bytes = Load(ZOTA_TEST_WMVCORE9);
    const std::string magic = "ZOTAVER1";
    // Only the last byte of the first magic found is changed, from ZOTAVER1 to ZOTAVER2. The ELF
    // structure stays intact, so the magic alone decides the result.
    const auto at = std::search(bytes.begin(), bytes.end(), magic.begin(), magic.end());
    ASSERT_NE(at, bytes.end());
    *(at + 7) = '2';
    EXPECT_EQ(ReadFileVersion(Write("damaged.so", bytes)), 0u);
}

// ---- ReadFileVersion on synthetic images ----------------------------------

struct LayoutCase {
    // Becomes part of the test name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    ElfLayout layout;
};

// Takes its parameter through WithParamInterface because FileVersionTest already derives from
// ::testing::Test; TestWithParam would bring in a second Test base.
class SyntheticElfTest : public FileVersionTest, public ::testing::WithParamInterface<LayoutCase> {
protected:
    // Build 300 is 0x012c and needs two bytes, so mixed-up byte order shows in the result.
    static constexpr uint64_t Version = FileVersion(9, 4, 2, 300);

    // An empty record stands for the default one in the layout's byte order. The section
    // .zota_versio is a decoy: it holds a well-formed record for version 1 under a name one letter
    // short, so a reader that accepted it would return 1 instead of Version.
    ElfImage Image(std::vector<uint8_t> record = {}) const
    {
        const bool little = GetParam().layout.little;
        if (record.empty())
            record = VersionRecord(Version, little);
        return BuildElfImage(GetParam().layout, {{".text", 1, std::vector<uint8_t>(40, 0x90)},
                                                 {".zota_versio", 1, VersionRecord(1, little)},
                                                 {".zota_version", 1, record},
                                                 {".data", 1, {1, 2, 3}}});
    }

    uint64_t Read(const ElfImage& image) { return ReadFileVersion(Write("image", image.bytes)); }

    // The null section is 0, .text 1, the decoy 2 and the record 3. Adding a section ahead of the
    // record in Image shifts this index.
    static constexpr size_t RecordSection = 3;
};

TEST_P(SyntheticElfTest, FindsRecordByName)
{
    EXPECT_EQ(Read(Image()), Version);
}

TEST_P(SyntheticElfTest, LongerSectionUsesItsFirstRecord)
{
    auto record = VersionRecord(Version, GetParam().layout.little);
    // A result of 5 would mean that the second 16 bytes were read.
    const auto second = VersionRecord(5, GetParam().layout.little);
    record.insert(record.end(), second.begin(), second.end());
    EXPECT_EQ(Read(Image(record)), Version);
}

TEST_P(SyntheticElfTest, WithoutTheSectionGivesZero)
{
    const auto image = BuildElfImage(GetParam().layout, {{".text", 1, {1, 2, 3, 4}}});
    EXPECT_EQ(Read(image), 0u);
}

TEST_P(SyntheticElfTest, EveryTruncationGivesZero)
{
    const auto image = Image();
    const std::string path = Write("cut", image.bytes);
    // Proves that the uncut image is readable, so a 0 in the loop comes from the cut.
    ASSERT_EQ(ReadFileVersion(path), Version);
    // The decrement happens before the body runs, so the lengths go from size - 1 down to 0. The
    // same file shrinks in place instead of being written anew.
    for (size_t length = image.bytes.size(); length-- > 0;) {
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(length)), 0);
        ASSERT_EQ(ReadFileVersion(path), 0u) << length;
    }
}

TEST_P(SyntheticElfTest, DamageGivesZero)
{
    // The values sit close to the limits where they can. A size of 15 is one byte less than a
    // record, an offset of size - 8 leaves only 8 of its 16 bytes, and sectionCount is one past
    // the last valid index, while sectionCount - 1 is the name table. Type 8 marks a section that
    // occupies no bytes in the file. The huge offsets are shifted right by 32 in narrow images,
    // giving 0xffffffff, the largest value their four-byte field can hold.
    const std::map<std::string, std::function<void(ElfImage&)>> damages = {
        {"bad magic", [](ElfImage& i) { i.bytes[i.SectionOffset(RecordSection)] = 'X'; }},
        {"short record", [](ElfImage& i) { i.SetSectionSize(RecordSection, 15); }},
        {"no file bytes", [](ElfImage& i) { i.SetSectionType(RecordSection, 8); }},
        {"record beyond file", [](ElfImage& i) { i.SetSectionOffset(RecordSection, i.bytes.size() - 8); }},
        {"record offset huge", [](ElfImage& i) { i.SetSectionOffset(RecordSection, ~uint64_t{0} >> (i.layout.wide ? 0 : 32)); }},
        {"names index out of range", [](ElfImage& i) { i.SetHeaderNamesIndex(static_cast<uint16_t>(i.sectionCount)); }},
        {"names beyond file", [](ElfImage& i) { i.SetSectionOffset(i.sectionCount - 1, i.bytes.size()); }},
        {"name offset huge", [](ElfImage& i) { i.SetSectionName(RecordSection, 0xfffffff0u); }},
        {"table beyond file", [](ElfImage& i) { i.SetHeaderSectionTableOffset(i.bytes.size() + 64); }},
        {"table offset huge", [](ElfImage& i) { i.SetHeaderSectionTableOffset(~uint64_t{0} >> (i.layout.wide ? 0 : 32)); }},
        {"no table", [](ElfImage& i) { i.SetHeaderSectionTableOffset(0); }},
        {"count beyond file", [](ElfImage& i) { i.SetHeaderSectionCount(0xfff0); }},
        {"bad class", [](ElfImage& i) { i.bytes[4] = 3; }},
        {"bad byte order", [](ElfImage& i) { i.bytes[5] = 0; }},
        {"bad ident", [](ElfImage& i) { i.bytes[1] = 'e'; }},
    };
    if (GetParam().layout.extendedCount)
        return;  // the header fields these poke are not in use there
    // A new image for each damage keeps its effect apart from the others.
    for (const auto& [what, damage] : damages) {
        auto image = Image();
        damage(image);
        EXPECT_EQ(Read(image), 0u) << what;
    }
}

// The braces hold wide, little and extendedCount, in that order.
INSTANTIATE_TEST_SUITE_P(Layouts, SyntheticElfTest, ::testing::Values(
    LayoutCase{"Elf64Little", {true, true, false}},
    LayoutCase{"Elf32Little", {false, true, false}},
    LayoutCase{"Elf64Big", {true, false, false}},
    LayoutCase{"Elf32Big", {false, false, false}},
    LayoutCase{"Elf64ExtendedCount", {true, true, true}},
    LayoutCase{"Elf32ExtendedCount", {false, true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
