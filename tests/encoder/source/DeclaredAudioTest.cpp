// The declared size of a source's audio against what the file holds, for
// every container that declares one, whole, cut, left open and hostile.
#include "encoder/source/DeclaredAudio.h"
#include "EncodedAudio.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QTemporaryDir>

#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zota::test;

namespace {

// Checks that a source file which lost bytes is told from one that is whole. The tests write audio
// to a temporary folder, or build a header by hand, change the stored bytes by cutting, appending
// or overwriting a size field, and pass the result to a finder. With Judge, no value means that
// nothing was found cut; otherwise the bytes held are compared with the bytes declared. The
// parameterised tests repeat over a list of containers, while the others look into single formats.
// The folder belongs to the fixture object, so files last for one test.
std::string Bytes(const std::string& path)
{
    return FileContents(path);
}

void Store(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Opens a fresh read-only descriptor for each call, so a file rewritten by Store is judged from
// its new content. MPEG streams go through a finder of their own, which the caller must ask for;
// the name of the file plays no part here.
std::optional<DeclaredAudio> Judge(const std::string& path, bool mpeg = false)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    const auto found = mpeg ? FindCutMpegFrame(fd) : FindCutAudio(fd);
    ::close(fd);
    return found;
}

// Overwrites n bytes in place, lowest byte first: 0x0102 with n = 4 becomes 02 01 00 00. The
// string must already reach at + n, as nothing is grown.
void PutLE(std::string& bytes, size_t at, uint64_t value, int n)
{
    for (int i = 0; i < n; ++i)
        bytes[at + size_t(i)] = char(value >> (8 * i));
}

// The mirror of PutLE, highest byte first: 0x0102 with n = 4 becomes 00 00 01 02. CAF and AU keep
// their sizes this way round.
void PutBE(std::string& bytes, size_t at, uint64_t value, int n)
{
    for (int i = 0; i < n; ++i)
        bytes[at + size_t(i)] = char(value >> (8 * (n - 1 - i)));
}

// The format holds the container and, where needed, the byte order; Make adds the 16-bit sample
// format. The name becomes part of the test's name, so it must be unique and made of characters
// gtest accepts there.
struct ContainerCase {
    const char* name;
    int format;
    const char* extension;
};

class DeclaredAudioTest : public ::testing::TestWithParam<ContainerCase> {
protected:
    // One second of 16-bit stereo at 44.1 kHz is 44100 * 2 * 2 = 176400 bytes of audio. A second
    // call with the same name writes the same path again.
    std::string Make(const std::string& name)
    {
        const ContainerCase& c = GetParam();
        const std::string path = dir_.filePath(QString::fromStdString(name + c.extension)).toStdString();
        EXPECT_TRUE(WriteTone(path, c.format | SF_FORMAT_PCM_16, 44100, 2, 1.0, 440)) << path;
        return path;
    }

    QTemporaryDir dir_;
};

TEST_P(DeclaredAudioTest, WholeFileIsWholeAndCutFileIsCut)
{
    const std::string path = Make("whole");
    EXPECT_FALSE(Judge(path).has_value());

    const std::string bytes = Bytes(path);
    const std::string cutPath = Make("cut");
    // The cut must fall inside the audio, not the header. With h bytes of header, 0.6 * (176400 +
    // h) - h leaves 105840 - 0.4h bytes of audio, above the half of 88200 tested below for any
    // ordinary header.
    Store(cutPath, bytes.substr(0, bytes.size() * 6 / 10));
    const auto cut = Judge(cutPath);
    ASSERT_TRUE(cut.has_value());
    // 1 s of 16-bit stereo at 44.1 kHz is what every header here declares,
    // give or take the few bytes some count with the audio.
    EXPECT_GE(cut->declared, 176400u);
    EXPECT_LE(cut->declared, 176400u + 16);
    EXPECT_LT(cut->held, cut->declared);
    // A lower bound as well, so that a finder which reports a cut but counts nothing as held does
    // not pass.
    EXPECT_GT(cut->held, cut->declared / 2);
}

// The smallest loss counts: a cut file is never judged by a tolerance.
TEST_P(DeclaredAudioTest, OneByteShortIsCut)
{
    const std::string path = Make("short");
    const std::string bytes = Bytes(path);
    const auto whole = Judge(path);
    // The untouched file must pass first; only then does the result below come from the one byte
    // taken away.
    ASSERT_FALSE(whole.has_value());
    Store(path, bytes.substr(0, bytes.size() - 1));
    const auto cut = Judge(path);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->declared - cut->held, 1u);
}

// Also supplies the parameterised test further down, since gtest joins values and tests when it
// registers them at start-up. Rifx is the WAV container with big-endian order.
INSTANTIATE_TEST_SUITE_P(
    Containers, DeclaredAudioTest,
    ::testing::Values(ContainerCase{"Wav", SF_FORMAT_WAV, ".wav"},
                      ContainerCase{"Rifx", SF_FORMAT_WAV | SF_ENDIAN_BIG, ".wav"},
                      ContainerCase{"Rf64", SF_FORMAT_RF64, ".rf64"},
                      ContainerCase{"Aiff", SF_FORMAT_AIFF, ".aiff"},
                      ContainerCase{"Wave64", SF_FORMAT_W64, ".w64"},
                      ContainerCase{"Caf", SF_FORMAT_CAF, ".caf"},
                      ContainerCase{"Au", SF_FORMAT_AU, ".au"}),
    [](const ::testing::TestParamInfo<ContainerCase>& info) { return std::string(info.param.name); });

// What may follow a whole container: the tags taggers append, a pad byte;
// and what may not: a second file, zeros a copy preallocated, anything else.
TEST_P(DeclaredAudioTest, OnlyTagsMayFollowTheContainer)
{
    // The explicit length of 10 keeps the zero bytes, at which a plain C string would end. The
    // last header byte, 0x0A, gives the ten bytes of body that follow it.
    std::string id3v2 = std::string("ID3\x03\x00\x00\x00\x00\x00\x0A", 10) + std::string(10, '\0');
    std::string ape = "APETAGEX";
    // With the 8 bytes before and the 8 zeros after, the tag is one block of 32 bytes without
    // items, and its size field (0x20) says the same.
    ape += std::string("\xD0\x07\x00\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16);
    ape += std::string(8, '\0');
    // An ID3v1 tag has a fixed size of 128 bytes: 3 of marker and 125 of fields.
    const std::string id3v1 = "TAG" + std::string(125, ' ');
    struct Tail {
        const char* what;
        std::string bytes;
        bool accounted;
    };
    const std::string whole = Bytes(Make("tail"));
    const std::vector<Tail> tails = {
        {"nothing", "", true},
        {"an ID3v2 tag", id3v2, true},
        {"an ID3v1 tag", id3v1, true},
        {"an APEv2 tag and an ID3v1 tag", ape + id3v1, true},
        {"the file once more", whole, false},
        {"zeros", std::string(4096, '\0'), false},
        {"other bytes", "not a tag at all", false},
    };
    for (const Tail& tail : tails) {
        SCOPED_TRACE(tail.what);
        const std::string path = Make("tail");
        // Each round starts again from the same whole bytes, so one tail never piles up on
        // another.
        Store(path, whole + tail.bytes);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // Called directly, because Judge gives no value for a whole file, and here the counts of a
        // whole file are what is tested.
        const auto found = FindDeclaredAudio(fd);
        ::close(fd);
        ASSERT_TRUE(found.has_value());
        // Whatever follows must not be counted as audio, even when it is a second copy of the
        // file.
        EXPECT_EQ(found->held, found->declared);
        // Only zero or not zero is compared; the count itself is printed on failure.
        EXPECT_EQ(found->unaccounted == 0, tail.accounted) << found->unaccounted;
    }
}

class DeclaredAudioHeaders : public ::testing::Test {
protected:
    // Half a second of mono, which is 22050 frames or 44100 bytes of 16-bit audio.
    std::string Tone(int format, const char* name)
    {
        const std::string path = dir_.filePath(QString::fromLatin1(name)).toStdString();
        EXPECT_TRUE(WriteTone(path, format | SF_FORMAT_PCM_16, 44100, 1, 0.5, 440)) << path;
        return path;
    }

    QTemporaryDir dir_;
};

// Writers to a pipe cannot go back to fill in sizes; such files are whole
// however much they hold.
TEST_F(DeclaredAudioHeaders, OpenSizesStayAccepted)
{
    const std::string wav = Tone(SF_FORMAT_WAV, "open.wav");
    std::string bytes = Bytes(wav);
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    // Both values a streaming writer may leave behind are tried: all ones, and a zero that was
    // never filled in. The outer RIFF size at offset 4 is left open too, so neither size limits
    // the audio.
    for (const uint64_t open : {uint64_t(0xFFFFFFFF), uint64_t(0)}) {
        PutLE(bytes, 4, 0xFFFFFFFF, 4);
        PutLE(bytes, data + 4, open, 4);
        Store(wav, bytes);
        EXPECT_FALSE(Judge(wav).has_value()) << open;
    }

    const std::string w64 = Tone(SF_FORMAT_W64, "open.w64");
    bytes = Bytes(w64);
    const size_t w64Data = bytes.rfind("data");
    ASSERT_NE(w64Data, std::string::npos);
    // A Wave64 chunk starts with a 16-byte GUID, whose first four bytes are the "data" found
    // above, and its 8-byte size comes after it. The value is the largest signed 64-bit number.
    PutLE(bytes, w64Data + 16, 0x7FFFFFFFFFFFFFFF, 8);
    Store(w64, bytes);
    EXPECT_FALSE(Judge(w64).has_value());

    const std::string caf = Tone(SF_FORMAT_CAF, "open.caf");
    bytes = Bytes(caf);
    const size_t cafData = bytes.rfind("data");
    ASSERT_NE(cafData, std::string::npos);
    // In CAF the size follows the four-letter type directly and is a signed 64-bit number; all
    // ones is -1, the format's mark for an unknown length.
    PutBE(bytes, cafData + 4, ~uint64_t(0), 8);
    Store(caf, bytes);
    EXPECT_FALSE(Judge(caf).has_value());

    const std::string au = Tone(SF_FORMAT_AU, "open.au");
    bytes = Bytes(au);
    // The AU header has its data size at offset 8, and all ones there means unknown.
    PutBE(bytes, 8, 0xFFFFFFFF, 4);
    Store(au, bytes);
    EXPECT_FALSE(Judge(au).has_value());
}

// Sizes that wrap the offset round, and a file of nothing but empty chunks,
// end the walk instead of looping or reading far away.
TEST_F(DeclaredAudioHeaders, HostileChunksEndTheWalk)
{
    std::string wrap = "RIFF\xff\xff\xff\xffWAVEJUNK";
    // The chunk's body starts at offset 20, and 20 + 0xFFFFFFF0 is 4294967300. Kept in 32 bits
    // that becomes 4, back inside the file, where a walk could go round for ever; in 64 bits it
    // lies far past the 84 bytes stored.
    wrap += std::string("\xf0\xff\xff\xff", 4);
    wrap += std::string(64, '\0');
    const std::string wrapPath = dir_.filePath(QStringLiteral("wrap.wav")).toStdString();
    Store(wrapPath, wrap);
    EXPECT_FALSE(Judge(wrapPath).has_value());

    std::string empties = "RIFF\xff\xff\xff\xffWAVE";
    for (int i = 0; i < 100000; ++i)
        empties += std::string("JUNK\0\0\0\0", 8);
    // This chunk declares 16 bytes and the file ends right behind it, so a walk that got here
    // would see missing audio. Expecting no value means the walk gives up somewhere in the 800,000
    // bytes of empty chunks.
    empties += std::string("data\x10\0\0\0", 8);
    const std::string emptiesPath = dir_.filePath(QStringLiteral("empties.wav")).toStdString();
    Store(emptiesPath, empties);
    EXPECT_FALSE(Judge(emptiesPath).has_value());

    std::string w64(40, '\0');
    const std::string riff("riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00", 16);
    w64.replace(0, 16, riff);
    // This chunk begins at offset 40. A Wave64 size counts the chunk's own 24 bytes of GUID and
    // size, so a step by the zero that follows would stay on the same spot.
    w64 += std::string("fmt \xf3\xac\xd3\x11\x8c\xd1\x00\xc0\x4f\x8e\xdb\x8a", 16);
    w64 += std::string(8, '\0'); // a size below its own header
    const std::string w64Path = dir_.filePath(QStringLiteral("tiny.w64")).toStdString();
    Store(w64Path, w64);
    EXPECT_FALSE(Judge(w64Path).has_value());
}

// Even a FLAC file cut in half gives no value, since this finder does not judge the format.
TEST_F(DeclaredAudioHeaders, OtherKindsAreLeftToTheirDecoder)
{
    const std::string flac = dir_.filePath(QStringLiteral("a.flac")).toStdString();
    ASSERT_TRUE(WriteTone(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 0.5, 440));
    const std::string bytes = Bytes(flac);
    Store(flac, bytes.substr(0, bytes.size() / 2));
    EXPECT_FALSE(Judge(flac).has_value());
}

// Containers that give no audio size but frame or page their data: a whole
// file (with the tags that may follow MPEG frames) is whole, one byte short is cut.
TEST_F(DeclaredAudioHeaders, FramedAndPagedFilesAreCutByTheirLastUnit)
{
    // The write member hides which library makes the file, and mpeg picks the finder that Judge
    // uses.
    struct Framed {
        const char* name;
        bool mpeg;
        std::function<bool(const std::string&)> write;
    };
    // The kind is captured by value because the returned function runs in the loop below, after
    // this parameter is gone.
    const auto encoded = [](EncodedKind kind) {
        return [kind](const std::string& path) { return WriteEncodedAudio(path, kind, 1.0, 440).ok; };
    };
    const auto sndfile = [](int format) {
        return [format](const std::string& path) { return WriteTone(path, format, 44100, 2, 1.0, 440); };
    };
    const Framed cases[] = {
        {"a.mp3", true, sndfile(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III)},
        {"a.mp2", true, encoded({.muxer = "mp2", .codec = "mp2"})},
        {"a.ogg", false, sndfile(SF_FORMAT_OGG | SF_FORMAT_VORBIS)},
        {"a.m4a", false, encoded({.muxer = "ipod", .codec = "aac"})},
        {"a.mka", false, encoded({.muxer = "matroska", .codec = "flac", .sampleFormat = "s16"})},
    };
    for (const Framed& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.filePath(QString::fromLatin1(c.name)).toStdString();
        ASSERT_TRUE(c.write(path));
        std::string bytes = Bytes(path);
        EXPECT_FALSE(Judge(path, c.mpeg).has_value());
        if (c.mpeg) {
            // An ID3v1 tag after the last frame is no frame of its own.
            Store(path, bytes + "TAG" + std::string(125, ' '));
            EXPECT_FALSE(Judge(path, true).has_value());
        }
        // Cuts the bytes read before the tag was added, so the lost byte belongs to the last frame
        // or page and not to a tag.
        Store(path, bytes.substr(0, bytes.size() - 1));
        const auto cut = Judge(path, c.mpeg);
        ASSERT_TRUE(cut.has_value());
        EXPECT_EQ(cut->declared - cut->held, 1u);
    }
}

} // namespace
