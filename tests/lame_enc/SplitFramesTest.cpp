// The frame parser, the re-packer and the join rules on frames LAME wrote.
#include "FrameCollector.h"
#include "LameTag.h"
#include "Mp3Frames.h"
#include "Repacker.h"
#include "SplitHarness.h"
#include "TestAudio.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

using namespace zota::test;

namespace {

// Reads the file whole, in binary so that no byte is translated. A file that cannot be opened
// gives an empty vector.
std::vector<uint8_t> Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the file. The stream is a temporary, so it is flushed and closed before the function
// returns and the decoder can open the file at once.
void Store(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// One encoder setup and the MPEG version its frames must then carry; 25 stands for MPEG-2.5.
struct StreamCase {
    const char* name;
    int rate;
    int mode;
    int kbps;
    bool vbr;
    int version; // 1, 2 or 25
};

class FramesOfLame : public testing::TestWithParam<StreamCase> {
protected:
    // Encodes six seconds afresh for each test and collects the frames. A fatal failure here keeps
    // the test body from running, so the tests can rely on a filled collector.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        const StreamCase& c = GetParam();
        pcm_ = MusicLike(c.rate, c.mode == BE_MP3_MODE_MONO ? 1 : 2, 6, 3);
        original_ = dir_.filePath("original.mp3").toStdString();
        ASSERT_TRUE(EncodeSingle(Settings(c.rate, c.mode, c.kbps, c.vbr, 4), pcm_, original_));
        bytes_ = Contents(original_);
        collector_.Add(bytes_.data(), bytes_.size());
        collector_.Finish();
    }

    QTemporaryDir dir_;
    Pcm pcm_;
    std::string original_;
    std::vector<uint8_t> bytes_;
    // true: the stream may begin with a header frame, which is kept apart in TagFrame() and left
    // out of Count().
    split::FrameCollector collector_{true};
};

TEST_P(FramesOfLame, ParsesEveryFrameWithItsLayout)
{
    const StreamCase& c = GetParam();
    const Mp3Scan scan = ScanMp3(original_);
    ASSERT_TRUE(scan.ok);
    // The scan counts the header frame too, hence the one added when there is a tag.
    EXPECT_EQ(int(collector_.Count()) + (collector_.TagFrame().empty() ? 0 : 1), scan.frames);
    EXPECT_EQ(collector_.TagFrame().empty(), !scan.hasTag);
    // A stream that never reached back would meet both bounds below with ownBegin at 0 and leave
    // the reservoir untested.
    bool reachesBack = false;
    for (size_t i = 0; i < collector_.Count(); ++i) {
        const split::Frame& frame = collector_[i];
        EXPECT_EQ(frame.header.version, c.version);
        EXPECT_EQ(frame.header.SampleRate(), c.rate);
        EXPECT_EQ(frame.header.mono, c.mode == BE_MP3_MODE_MONO);
        EXPECT_LE(frame.ownBegin, frame.header.MaxBack());
        // Main data may start in earlier slots but must end within the frame's own. With a
        // 381-byte slot and ownBegin 100, at most 481 bytes fit.
        EXPECT_LE(frame.dataBytes, frame.ownBegin + frame.header.SlotBytes());
        reachesBack = reachesBack || frame.ownBegin > 0;
    }
    EXPECT_TRUE(reachesBack) << "LAME always uses its reservoir on this signal";
}

// Laid out again, every frame's main data decodes to exactly the same samples.
TEST_P(FramesOfLame, RepackedStreamDecodesToTheSameSamples)
{
    std::vector<uint8_t> repacked = collector_.TagFrame();
    split::Repacker out([&](const uint8_t* data, size_t size) {
        repacked.insert(repacked.end(), data, data + size);
    });
    for (size_t i = 0; i < collector_.Count(); ++i)
        out.Place(collector_, collector_[i], false);
    // The re-packer holds back slots that later frames may still fill, so the stream is complete
    // only after Finish.
    out.Finish();
    EXPECT_EQ(out.Frames(), collector_.Count());
    const std::string path = dir_.filePath("repacked.mp3").toStdString();
    Store(path, repacked);

    // Parsed once more, each frame holds the same main data.
    split::FrameCollector again(true);
    again.Add(repacked.data(), repacked.size());
    ASSERT_EQ(again.Count(), collector_.Count());
    for (size_t i = 0; i < again.Count(); ++i) {
        ASSERT_EQ(again[i].dataBytes, collector_[i].dataBytes);
        EXPECT_TRUE(std::equal(again.Data(again[i]), again.Data(again[i]) + again[i].dataBytes,
                               collector_.Data(collector_[i])));
        // As early as the reservoir allows: never later than LAME put it.
        EXPECT_GE(again[i].ownBegin, collector_[i].ownBegin);
    }
    const DecodedAudio a = DecodeAudio(original_);
    const DecodedAudio b = DecodeAudio(path);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.samples, b.samples);
}

// A frame that needs reservoir does not fit after a stream that leaves none:
// CBR refuses it; VBR takes the next larger bit rate.
TEST_P(FramesOfLame, JoinRulesForAFrameThatNeedsTheReservoir)
{
    const StreamCase& c = GetParam();
    // Count() means none found. The search wants more data than the frame's own slot holds: 450
    // bytes with a slot of 381 need at least 69 from earlier slots. A frame that merely starts
    // early could still fit without them.
    size_t needy = collector_.Count();
    for (size_t i = 1; i < collector_.Count() && needy == collector_.Count(); ++i)
        if (collector_[i].dataBytes > collector_[i].header.SlotBytes())
            needy = i;
    if (needy == collector_.Count())
        GTEST_SKIP() << "no frame of this stream needs its reservoir";
    const split::Frame& frame = collector_[needy];
    EXPECT_FALSE(split::FitsAfter(0, collector_, needy, false, true));
    // With as much room as LAME had at this point, the frame and those after it can keep LAME's
    // own layout.
    EXPECT_TRUE(split::FitsAfter(frame.ownBegin, collector_, needy, false, true));
    // Index 14 is the highest bit rate a header can name, so such a frame cannot grow to make
    // room.
    EXPECT_TRUE(split::FitsAfter(0, collector_, needy, true, true) || frame.header.bitrateIndex == 14);

    std::vector<uint8_t> written;
    split::Repacker cbr([&](const uint8_t* data, size_t size) {
        written.insert(written.end(), data, data + size);
    });
    EXPECT_THROW(cbr.Place(collector_, frame, false), std::logic_error);
    // The refusal must come before any output, or a failed join would leave part of a frame
    // behind.
    EXPECT_TRUE(written.empty());

    if (!c.vbr || frame.header.bitrateIndex == 14)
        return;
    split::Repacker vbr([&](const uint8_t* data, size_t size) {
        written.insert(written.end(), data, data + size);
    });
    // Nothing precedes this frame, so all its data must go into its own slot. For example, 100
    // bytes overfill the 83-byte slot of a 32 kbit/s mono frame at 44100 Hz (104 bytes less 21 of
    // header and side information); 40 kbit/s gives 130 and 109, which fits.
    vbr.Place(collector_, frame, true);
    vbr.Finish();
    const auto header = split::ParseHeader(written.data());
    ASSERT_TRUE(header);
    EXPECT_GT(header->bitrateIndex, frame.header.bitrateIndex);
    EXPECT_EQ(written.size(), header->FrameBytes());
    split::FrameCollector again;
    again.Add(written.data(), written.size());
    ASSERT_EQ(again.Count(), 1u);
    EXPECT_EQ(again[0].ownBegin, 0u);
    EXPECT_TRUE(std::equal(again.Data(again[0]), again.Data(again[0]) + again[0].dataBytes,
                           collector_.Data(frame)));
}

// The sample rate decides the version: 32000 Hz and up is MPEG-1, 16000 to 24000 MPEG-2, 8000 to
// 12000 MPEG-2.5. Versions and channel counts differ in side information size, and MPEG-1 frames
// can reach back 511 bytes, the others 255.
const StreamCase StreamCases[] = {
    {"Mpeg1CbrStereo", 44100, BE_MP3_MODE_STEREO, 128, false, 1},
    {"Mpeg1CbrJoint", 48000, BE_MP3_MODE_JSTEREO, 192, false, 1},
    {"Mpeg1CbrMono", 32000, BE_MP3_MODE_MONO, 64, false, 1},
    {"Mpeg1VbrJoint", 44100, BE_MP3_MODE_JSTEREO, 32, true, 1},
    {"Mpeg1VbrMono", 44100, BE_MP3_MODE_MONO, 32, true, 1},
    {"Mpeg2CbrJoint", 22050, BE_MP3_MODE_JSTEREO, 64, false, 2},
    {"Mpeg2VbrMono", 24000, BE_MP3_MODE_MONO, 8, true, 2},
    {"Mpeg25CbrStereo", 11025, BE_MP3_MODE_STEREO, 32, false, 25},
    {"Mpeg25VbrJoint", 8000, BE_MP3_MODE_JSTEREO, 8, true, 25},
};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, FramesOfLame, testing::ValuesIn(StreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameParser, RefusesWhatIsNotALayerThreeStream)
{
    split::FrameCollector collector;
    // The layer bits of 0xFD are 10, Layer II; Layer III has 01, as in 0xFB.
    const uint8_t layerTwo[] = {0xFF, 0xFD, 0x90, 0x00};
    EXPECT_THROW(collector.Add(layerTwo, sizeof layerTwo), std::runtime_error);
    split::FrameCollector text;
    const uint8_t junk[] = {'R', 'I', 'F', 'F'};
    EXPECT_THROW(text.Add(junk, sizeof junk), std::runtime_error);
    // Bit rate index 0 is free format, whose header does not tell the frame's length.
    const uint8_t freeFormat[] = {0xFF, 0xFB, 0x00, 0x00};
    EXPECT_FALSE(split::ParseHeader(freeFormat));
    split::FrameCollector torn;
    // A valid 128 kbit/s header announces 417 bytes, but six arrive. Add accepts them because more
    // could follow; only Finish can tell that the frame is torn.
    const uint8_t half[] = {0xFF, 0xFB, 0x90, 0x00, 0, 0};
    torn.Add(half, sizeof half);
    EXPECT_THROW(torn.Finish(), std::runtime_error);
}

TEST(LameTagCrc, MatchesTheCrcLameStores)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Pcm pcm = MusicLike(44100, 2, 3, 5);
    const std::string path = dir.filePath("tone.mp3").toStdString();
    ASSERT_TRUE(EncodeSingle(Settings(44100, BE_MP3_MODE_JSTEREO, 128), pcm, path));
    const std::vector<uint8_t> bytes = Contents(path);
    split::FrameCollector frames(true);
    frames.Add(bytes.data(), bytes.size());
    const std::vector<uint8_t>& tag = frames.TagFrame();
    ASSERT_GT(tag.size(), 192u);
    // LAME's extension ends with the music CRC and the tag's own CRC.
    const size_t lame = std::search(tag.begin(), tag.end(), std::begin("LAME"),
                                    std::begin("LAME") + 4) - tag.begin();
    // Also catches a missing "LAME": the search then returns the tag's size. Offsets up to lame +
    // 35 are read below.
    ASSERT_LT(lame + 36, tag.size());
    const uint16_t tagCrc = uint16_t(tag[lame + 34] << 8 | tag[lame + 35]);
    // Both CRCs are stored high byte first. The tag's own covers everything before it, the music
    // CRC at 32 and 33 included, so a changed music CRC requires this one to be computed again.
    EXPECT_EQ(split::Crc16(0, tag.data(), lame + 34), tagCrc);
    const uint16_t musicCrc = uint16_t(tag[lame + 32] << 8 | tag[lame + 33]);
    // The music CRC covers every byte after the header frame.
    EXPECT_EQ(split::Crc16(0, bytes.data() + tag.size(), bytes.size() - tag.size()), musicCrc);
}

} // namespace

// An MPEG-1 frame after MPEG-2 ones reached back into slots already written out,
// and its main data was copied in front of the re-packer's buffer.
TEST(Repacker, FrameReachingFurtherBackThanTheOnesBeforeItStaysInHeldSlots)
{
    // MPEG-2, 22050 Hz, 64 kbit/s, stereo: 208 bytes, no main data.
    std::vector<uint8_t> narrow(208 * 3, 0);
    for (size_t at = 0; at < narrow.size(); at += 208) {
        const uint8_t header[] = {0xFF, 0xF3, 0x80, 0x00};
        std::copy(std::begin(header), std::end(header), narrow.begin() + long(at));
    }
    // MPEG-1, 44100 Hz, 320 kbit/s, stereo: 1044 bytes, 512 of main data (the
    // first granule's part2_3_length of 4095 bits) from its own slot.
    std::vector<uint8_t> wide(1044, 0);
    // After the four header bytes come 20 zero bits of side information, so main data starts in
    // the frame's own slot. The next 12 bits, 0xFFF, are the length: 4095 bits, rounded up to 512
    // bytes.
    const uint8_t header[] = {0xFF, 0xFB, 0xE0, 0x00, 0x00, 0x00, 0x0F, 0xFF};
    std::copy(std::begin(header), std::end(header), wide.begin());
    for (size_t i = 36; i < 36 + 512; ++i)
        wide[i] = uint8_t(i * 7);

    split::FrameCollector before;
    before.Add(narrow.data(), narrow.size());
    before.Finish();
    split::FrameCollector after;
    after.Add(wide.data(), wide.size());
    after.Finish();
    ASSERT_EQ(before.Count(), 3u);
    ASSERT_EQ(after.Count(), 1u);
    ASSERT_EQ(after[0].dataBytes, 512u);

    std::vector<uint8_t> written;
    split::Repacker out([&](const uint8_t* data, size_t size) { written.insert(written.end(), data, data + size); });
    for (size_t i = 0; i < before.Count(); ++i)
        out.Place(before, before[i], false);
    // An MPEG-2 frame reaches back at most 255 bytes, so two empty slots of 187 (374 bytes) are
    // enough to hold for it. This MPEG-1 frame could reach 511, into the third slot, which may
    // already be written out.
    out.Place(after, after[0], false);
    out.Finish();

    split::FrameCollector again;
    again.Add(written.data(), written.size());
    again.Finish();
    ASSERT_EQ(again.Count(), 4u);
    EXPECT_LE(again[3].ownBegin, 2u * 187u); // the two MPEG-2 slots still held at most
    ASSERT_EQ(again[3].dataBytes, 512u);
    EXPECT_TRUE(std::equal(again.Data(again[3]), again.Data(again[3]) + 512, after.Data(after[0])));
}
