// Tagged sources encoded many at once: TagLib fills tables of its own on first
// use without a lock, so a process whose workers first read and write tags
// together crashed or spun in a corrupted map. Every round is a fresh
// zota-cli, whose first tag work is done by all its workers at the same moment.
#include "CliFixture.h"
#include "encoder/run/EncodeFile.h"
#include "encoder/tags/SourceTags.h"

#include "Debug.h"
#include "EncodedAudio.h"
#include "TestAudio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr int ProcessRounds = 40; // each round is far slower under the checker
constexpr int InProcessRounds = 5;
#else
// The unlocked filling of TagLib's tables can go wrong just once in a process, so more chances
// mean more processes, not more files in one.
constexpr int ProcessRounds = 300;
constexpr int InProcessRounds = 20;
#endif
// Serves as the file count, the -j value and the thread count, so that no file waits for a free
// worker. Spread over the six kinds, 16 files give flac, m4a, wav and ogg three each, wv and mka
// two.
constexpr int Files = 16;

// ZOTA_TAG_THREAD_ROUNDS=n runs n rounds of zota-cli instead, for a longer hunt by hand.
int Rounds()
{
    // Text that is no number makes atoi return 0, so an unset, non-numeric, zero or negative value
    // falls back to ProcessRounds, while "25" gives 25.
    const char* asked = std::getenv("ZOTA_TAG_THREAD_ROUNDS");
    return asked && std::atoi(asked) > 0 ? std::atoi(asked) : ProcessRounds;
}

// The length is passed along because picture data holds zero bytes, at which a plain C string
// would end.
TagLib::ByteVector Bytes(const std::string& s)
{
    return TagLib::ByteVector(s.data(), unsigned(s.size()));
}

bool Flac(const std::string& path, const std::string& title)
{
    if (!WriteTone(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.5, 440))
        return false;
    // The false skips reading the audio properties, which tagging does not need. The comment asked
    // for with true is created when missing and belongs to the file, so the pointer must not
    // outlive it.
    TagLib::FLAC::File file(path.c_str(), false);
    TagLib::Ogg::XiphComment* comment = file.xiphComment(true);
    comment->setTitle(title);
    comment->setArtist("Threads");
    comment->addField("ALBUM", "At once");
    comment->addField("TRACKNUMBER", "3");
    comment->addField("TRACKTOTAL", "16");
    comment->addField("REPLAYGAIN_TRACK_GAIN", "-3.00 dB");
    auto* picture = new TagLib::FLAC::Picture; // the file owns it
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType("image/jpeg");
    picture->setData(Bytes(TinyJpeg()));
    file.addPicture(picture);
    return file.save();
}

bool OggVorbis(const std::string& path, const std::string& title)
{
    if (!WriteTone(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 0.5, 440))
        return false;
    TagLib::Ogg::Vorbis::File file(path.c_str(), false);
    file.tag()->setTitle(title);
    file.tag()->setArtist("Threads");
    return file.save();
}

bool WavWithId3(const std::string& path, const std::string& title)
{
    if (!WriteTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.5, 440))
        return false;
    TagLib::RIFF::WAV::File file(path.c_str(), false);
    file.ID3v2Tag()->setTitle(title);
    file.ID3v2Tag()->setArtist("Threads");
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame; // the tag owns it
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setMimeType("image/jpeg");
    frame->setPicture(Bytes(TinyJpeg()));
    file.ID3v2Tag()->addFrame(frame);
    // Keeps the id3 chunk alone, in version 2.3, and strips a RIFF INFO tag, so the title can
    // reach the MP3 by one way only.
    return file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3);
}

// Hands tags and cover to the writer together with the audio, where the makers above reopen a
// finished file with TagLib.
bool Encoded(const std::string& path, const std::string& fixture, const std::string& title,
             const std::string& cover)
{
    return bool(WriteEncodedAudio(path, EncodedFixtureNamed(fixture).kind, 0.5, 440,
                                  {{"title", title}, {"artist", "Threads"}, {"album", "At once"}}, cover));
}

bool WavPackWithApe(const std::string& path, const std::string& title)
{
    if (!Encoded(path, "WavPack", title, {}))
        return false;
    TagLib::WavPack::File file(path.c_str(), false);
    TagLib::APE::Item cover;
    cover.setKey("Cover Art (Front)");
    cover.setType(TagLib::APE::Item::Binary);
    // An APE cover is a file name, a zero byte, then the picture. "cover.jpg" has 9 characters, so
    // the count of 10 takes in the terminating zero as that separator.
    cover.setBinaryData(Bytes(std::string("cover.jpg", 10) + TinyJpeg()));
    file.APETag(true)->setItem("Cover Art (Front)", cover);
    return file.save();
}

// The extension stands without its dot, which SetUp adds. make returns false when the audio or its
// tags could not be written.
struct Kind {
    const char* extension;
    std::function<bool(const std::string& path, const std::string& title)> make;
};

const std::vector<Kind>& Kinds()
{
    static const std::vector<Kind> kinds{
        {"flac", Flac},
        {"m4a", [](const std::string& path, const std::string& title) {
             return Encoded(path, "AacM4a", title, TinyJpeg());
         }},
        {"wav", WavWithId3},
        {"ogg", OggVorbis},
        {"wv", WavPackWithApe},
        {"mka", [](const std::string& path, const std::string& title) {
             return Encoded(path, "FlacMka", title, {});
         }},
    };
    return kinds;
}

// A missing ID3v2 tag gives an empty string, which no expected title equals, so an untagged MP3
// fails the same comparison as a wrong title.
std::string Mp3Title(const std::string& path)
{
    TagLib::MPEG::File file(path.c_str(), false);
    return file.hasID3v2Tag() ? file.ID3v2Tag()->title().to8Bit(true) : std::string();
}

class TagThreads : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        SetLogDirectory(Path(""));
        // Files alike reach their tags at the same moment: the FLACs meet most.
        fs::create_directories(Path("in/mixed"));
        fs::create_directories(Path("in/flac"));
        // The index ties a source to its MP3: i = 7 picks kind 7 % 6 = 1, so s7.m4a and s7.flac
        // are both titled "Title 7", and out/s7.mp3 must show that title whichever folder was
        // encoded.
        for (int i = 0; i < Files; ++i) {
            const Kind& kind = Kinds()[size_t(i) % Kinds().size()];
            const std::string name = "s" + std::to_string(i);
            const std::string source = Path("in/mixed/" + name + "." + kind.extension);
            ASSERT_TRUE(kind.make(source, "Title " + std::to_string(i))) << source;
            ASSERT_TRUE(Flac(Path("in/flac/" + name + ".flac"), "Title " + std::to_string(i)));
            sources_.push_back(source);
            names_.push_back(name);
        }
    }

    std::vector<std::string> sources_; // of in/mixed
    std::vector<std::string> names_;   // the same in in/flac
};

TEST_F(TagThreads, AsManyWorkersAsFilesInEveryFreshProcess)
{
    const int rounds = Rounds();
    int failed = 0;
    for (int round = 0; round < rounds && failed == 0; ++round) {
        // Without this an MP3 of an earlier round could stand in for one that this round failed to
        // write.
        fs::remove_all(Path("out"));
        // Rounds 3, 7, 11 and so on take the mixed folder, the other three in four the FLACs: 75
        // against 225 in 300 rounds.
        const std::string in = Path(round % 4 == 3 ? "in/mixed" : "in/flac");
        const CliRun run = Cli({"-j" + QString::number(Files), "-o", Q(Path("out")), Q(in)});
        if (run.exitCode != 0) {
            ++failed;
            ADD_FAILURE() << "round " << round << " of " << rounds << " over " << in << ": exit "
                          << run.exitCode << " (-1: a crash or a hang)\n" << run.err;
            break;
        }
        // Goes through the whole folder even after a mismatch, so the report names each MP3
        // without its title; the outer loop then ends on the failed count.
        for (int i = 0; i < Files; ++i)
            if (Mp3Title(Path("out/" + names_[size_t(i)] + ".mp3")) != "Title " + std::to_string(i)) {
                ++failed;
                ADD_FAILURE() << "round " << round << ": " << names_[size_t(i)] << ".mp3 lacks its title";
            }
    }
}

// The same inside one process, for the checker of a sanitizer build to see
// the workers' own memory meet: reading, writing and the cover at once.
TEST_F(TagThreads, AsManyEncodesAsFilesInOneProcess)
{
    // SetUp has already written tags through TagLib in this process, so these rounds are less
    // about its first use than about what concurrent encodes share.
    for (int round = 0; round < InProcessRounds; ++round) {
        fs::remove_all(Path("out"));
        fs::create_directories(Path("out"));
        // Sized before the threads start: each worker writes its own element, so no lock is needed
        // and the vector must not grow meanwhile.
        std::vector<EncodeVerdict> verdicts(Files);
        std::vector<std::thread> workers;
        for (int i = 0; i < Files; ++i)
            workers.emplace_back([&, i] {
                // The index is captured by value, since the loop changes it while the worker runs.
                // Verdicts are just stored here and judged on the main thread after the joins,
                // where a failed ASSERT can end the test.
                EncodeJob job{sources_[size_t(i)], Path("out/" + names_[size_t(i)] + ".mp3"),
                              DefaultEncoderConfig(), false, {}, {}};
                job.config.dwSampleRate = 44100;
                verdicts[size_t(i)] = EncodeFile(job, {}, {});
            });
        for (std::thread& worker : workers)
            worker.join();
        for (int i = 0; i < Files; ++i) {
            SCOPED_TRACE(sources_[size_t(i)]);
            ASSERT_EQ(verdicts[size_t(i)].result, EncodeResult::Complete) << verdicts[size_t(i)].reason;
            EXPECT_EQ(verdicts[size_t(i)].warning, "");
            EXPECT_EQ(Mp3Title(Path("out/" + names_[size_t(i)] + ".mp3")), "Title " + std::to_string(i));
        }
    }
}

} // namespace
