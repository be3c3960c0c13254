// A library tagged as MusicBrainz Picard tags it arrives in the MP3 whole:
// every field of Picard's table in the frame Picard writes it to, read back by
// mutagen (the library Picard writes with) with its ID3v2.4 translation off.
// The tags are written into each source by picard_tags.py through mutagen.
#include "encoder/run/EncodeFile.h"
#include "encoder/tags/SourceTags.h"
#include "encoder/verify/Mp3Check.h"

#include "Debug.h"
#include "EncodedAudio.h"
#include "TestAudio.h"
#include "encoder/wma/asfread.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zota::test;

namespace {

// Makes text one word for the shell. Nothing is special within single quotes but the quote itself,
// which is written as close, escaped quote, reopen: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A status of -1 means that the shell could not be started or did not exit by itself, as when a
// signal ended it.
struct ScriptRun {
    int status = -1;
    std::string output;
};

// picard_tags.py with args, its output (and errors) and its exit status.
ScriptRun Script(const std::vector<std::string>& args)
{
    // Both macros have to come from the build.
    std::string command = Quoted(ZOTA_PYTHON3) + " " + Quoted(PICARD_TAGS_SCRIPT);
    for (const std::string& arg : args)
        command += " " + Quoted(arg);
    // Errors join the output, so a Python traceback shows up in the message of a failed check, and
    // a silent run means that neither stream had anything to say.
    command += " 2>&1";
    ScriptRun run;
    // The deleter covers the ways out before the release() below, such as an exception while the
    // output grows.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return run;
    std::array<char, 4096> buffer{};
    // Read to the end before closing: a script with more to say than the pipe holds would
    // otherwise wait or lose its output.
    while (const size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        run.output.append(buffer.data(), n);
    // Released first, so the pipe is closed once and by this call, whose result is the only place
    // to get the exit status from.
    const int status = ::pclose(pipe.release());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A real PNG, encoded in memory from a 6 by 4 image of one colour.
std::string TinyPng()
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(qRgb(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Half a second of stereo tone made by the ffmpeg program, which must be on the PATH.
bool FfmpegWma(const std::string& path)
{
    const std::string command = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.5 "
                                "-ac 2 -ar 44100 -c:a wmav2 -b:a 128k " + Quoted(path);
    return std::system(command.c_str()) == 0;
}

// One container to test. audio writes the file without the Picard tags; Tagged() then has the
// script put them in.
struct Kind {
    const char* name;    // picard_tags.py's kind, also the extension
    // Goes into the encoder's configuration, so it must be the rate at which audio writes the
    // file.
    int rate;
    std::function<bool(const std::string&)> audio;
};

// Format and rate are captured by value, so the returned function can outlive this call.
std::function<bool(const std::string&)> Sndfile(int format, int rate)
{
    return [=](const std::string& path) { return WriteTone(path, format, rate, 2, 0.5, 440); };
}

// Captures the pointer and not the text, which suits the string literals it is called with. The
// fixture is looked up only when the function runs.
std::function<bool(const std::string&)> Encoded(const char* fixture)
{
    return [=](const std::string& path) {
        return bool(WriteEncodedAudio(path, EncodedFixtureNamed(fixture).kind, 0.5, 440));
    };
}

// FLAC must stay first: several tests take Kinds().front() and go on to treat the file as a FLAC.
std::vector<Kind> Kinds()
{
    std::vector<Kind> kinds{
        {"flac", 44100, Sndfile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100)},
        {"ogg", 44100, Sndfile(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100)},
        {"opus", 48000, Sndfile(SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000)},
        {"m4a", 44100, Encoded("AacM4a")},
        {"wv", 44100, Encoded("WavPack")},
        {"wav", 44100, Sndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100)},
    };
#ifdef ASFREAD_LIBRARY_PATH
    // Only in builds that name the asfread library, since SetUp loads it from that path; other
    // builds pass without trying WMA.
    kinds.push_back({"wma", 44100, FfmpegWma});
#endif
    return kinds;
}

class PicardTags : public ::testing::Test {
protected:
    // An ASSERT that fails here keeps the test body from running, so no test works without its
    // directory or the library.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        SetLogDirectory(Path(""));
#ifdef ASFREAD_LIBRARY_PATH
        ASSERT_TRUE(LoadAsfreadFrom(ASFREAD_LIBRARY_PATH));
#endif
        // Two formats for the two pictures, so a front and back cover that changed places cannot
        // pass for each other.
        std::ofstream(front_, std::ios::binary) << TinyPng();
        std::ofstream(back_, std::ios::binary) << TinyJpeg();
    }
    void TearDown() override
    {
#ifdef ASFREAD_LIBRARY_PATH
        // Undoes the load in SetUp, so that each test binds the library anew.
        EndAsfreadBinding();
#endif
    }

    std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

    // A source of the kind with the whole Picard-style tag set.
    std::string Tagged(const Kind& kind, const std::string& base)
    {
        const std::string source = Path(base + "." + kind.name);
        EXPECT_TRUE(kind.audio(source));
        // The script picks the way of tagging by the kind's name. Its output is shown on failure;
        // the path is returned either way, so the test goes on with whatever was written.
        const ScriptRun write = Script({"write", kind.name, source, front_, back_});
        EXPECT_EQ(write.status, 0) << write.output;
        return source;
    }

    // Encodes with the default settings but for those passed in. separator joins the values of a
    // field in ID3v2.3; v24 chooses the tag version.
    static EncodeVerdict Encode(const std::string& source, const std::string& mp3, int rate, bool v24,
                                const std::string& separator = "/", bool deleteSource = false)
    {
        EncodeJob job;
        job.source = source;
        job.output = mp3;
        job.config = DefaultEncoderConfig();
        job.config.dwSampleRate = uint32_t(rate);
        job.tags.id3v24 = v24;
        job.tags.multiSeparator = separator;
        job.deleteSource = deleteSource;
        // Each MP3 is decoded back and its tag held against the frames written.
        job.verify = true;
        return EncodeFile(job, {}, {});
    }

    // Must be declared before front_ and back_: members are initialised in order of declaration,
    // and the initialisers of those two call Path(), which uses dir_.
    QTemporaryDir dir_;
    std::string front_ = Path("front.png");
    std::string back_ = Path("back.jpg");
};

TEST_F(PicardTags, EveryFieldOfEachContainerIsInTheFramePicardWritesItTo)
{
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        const std::string source = Tagged(kind, std::string("tagged-") + kind.name);
        const SourceTags read = ReadSourceTags(source);
        EXPECT_TRUE(read.leftOut.empty()) << ::testing::PrintToString(read.leftOut);
        // At least 30 entries in more, so that a script writing hardly any tags cannot make the
        // rest of the test pass for nothing.
        EXPECT_GE(read.more.size() + 10, 40u) << "the tag set is a rich one";
        // Both versions come from the same source, which stays because Encode does not delete
        // unless asked.
        for (const int version : {3, 4}) {
            SCOPED_TRACE("ID3v2." + std::to_string(version));
            const std::string mp3 = Path(std::string(kind.name) + "-" + std::to_string(version) + ".mp3");
            const EncodeVerdict verdict = Encode(source, mp3, kind.rate, version == 4);
            ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;
            EXPECT_EQ(verdict.warning, "");
            EXPECT_TRUE(verdict.verified);
            // Built afresh and not taken from the job, as for a check run later: only the tag
            // version is set, so the defaults must agree with the "/" that Encode used.
            Mp3TagOptions options;
            options.id3v24 = version == 4;
            TEncoderConfig config = DefaultEncoderConfig();
            config.dwSampleRate = uint32_t(kind.rate);
            const CheckOutcome later = CheckMp3(source, mp3, config, options, false);
            EXPECT_EQ(later.status, CheckStatus::Ok) << later.reason;
            // The script reads the MP3 by itself, so a mistake shared by the writing and the
            // checking code still shows.
            const ScriptRun check = Script({"check", kind.name, mp3, std::to_string(version), "/", front_, back_});
            EXPECT_EQ(check.status, 0) << check.output;
            // The script is expected to say nothing on success, so a complaint fails the test even
            // with exit status 0.
            EXPECT_EQ(check.output, "");
            const DecodedAudio decoded = DecodeAudio(mp3);
            ASSERT_TRUE(decoded.ok) << decoded.error;
            // A tenth of a second of room for the padding that MP3 encoding adds around the audio.
            EXPECT_NEAR(decoded.Seconds(), 0.5, 0.1);
        }
    }
}

// Field by field, what mutagen reads of a Picard-tagged FLAC is what it reads
// of the MP3, with the values of a field joined as asked in ID3v2.3.
TEST_F(PicardTags, FlacRoundTripGivesTheSameFieldsFieldByField)
{
    const std::string source = Tagged(Kinds().front(), "roundtrip");
    struct Case {
        int version;
        std::string separator;
    };
    // ID3v2.4 can hold several values in one frame, so one separator is enough for it; ID3v2.3 is
    // tried with two, to show that the one asked for is the one used.
    for (const Case& c : {Case{4, "/"}, Case{3, "/"}, Case{3, "; "}}) {
        SCOPED_TRACE(std::to_string(c.version) + " joined by " + c.separator);
        // The same path for each case, so each check relies on the encode before it having
        // replaced the file.
        const std::string mp3 = Path("roundtrip.mp3");
        const EncodeVerdict verdict = Encode(source, mp3, 44100, c.version == 4, c.separator);
        ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;
        const ScriptRun check = Script({"roundtrip", source, mp3, std::to_string(c.version), c.separator});
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_EQ(check.output, "");
    }
}

// With --delete-source and the default whole tags, a source whose every
// field arrived goes; one with a field past what a field may hold stays, and
// the warning names the field.
TEST_F(PicardTags, DeleteSourceTakesOnlySourcesWhoseTagsAllArrived)
{
    const std::string whole = Tagged(Kinds().front(), "whole");
    const EncodeVerdict deleted = Encode(whole, Path("whole.mp3"), 44100, true, "/", true);
    ASSERT_EQ(deleted.result, EncodeResult::Complete) << deleted.reason;
    EXPECT_EQ(deleted.warning, "");
    // Gone only because the warning is empty: all tags arrived, so nothing would be lost with the
    // source.
    EXPECT_FALSE(fs::exists(whole));
    // Checks the MP3 alone, as the source no longer exists.
    const ScriptRun check = Script({"check", "flac", Path("whole.mp3"), "4", "/", front_, back_});
    EXPECT_EQ(check.status, 0) << check.output;

    const std::string big = Tagged(Kinds().front(), "big");
    {
        TagLib::FLAC::File file(big.c_str(), false);
        // 5242880 letters, more than one field may hold. The true replaces the lyrics that the
        // script may have written, so this is the only value.
        file.xiphComment(true)->addField("LYRICS", std::string(5u << 20, 'l'), true);
        ASSERT_TRUE(file.save());
    }
    const std::string before = FileContents(big);
    const EncodeVerdict kept = Encode(big, Path("big.mp3"), 44100, true, "/", true);
    ASSERT_EQ(kept.result, EncodeResult::Complete) << kept.reason;
    // The bracket after the name shows that the warning goes on to say more about the field.
    EXPECT_NE(kept.warning.find("lyrics ("), std::string::npos) << kept.warning;
    EXPECT_NE(kept.warning.find("the source is kept"), std::string::npos) << kept.warning;
    // Deletion was asked for and refused, and the file must not have changed by a byte.
    EXPECT_EQ(FileContents(big), before);
}

// A hostile number of fields: those past the limit are counted as left out,
// so the source stays, and the MP3 holds the rest.
TEST_F(PicardTags, FieldsPastTheirNumberAreCountedAndKeepTheSource)
{
    const std::string source = Path("many.wav");
    ASSERT_TRUE(WriteTone(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.3, 440));
    {
        TagLib::RIFF::WAV::File file(source.c_str(), false);
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
        tag->setTitle("Many");
        // Five more than the 10000 that are carried, which is where the 5 in the warning comes
        // from. The title is a field of its own and does not count among them.
        for (int i = 0; i < 10005; ++i) {
            auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8); // the tag owns it
            // A different description for each, so that none can be taken for a repetition of
            // another.
            frame->setDescription("FIELD" + TagLib::String::number(i));
            frame->setText("v");
            tag->addFrame(frame);
        }
        ASSERT_TRUE(file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4));
    }
    const EncodeVerdict verdict = Encode(source, Path("many.mp3"), 44100, true, "/", true);
    ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;
    EXPECT_NE(verdict.warning.find("5 fields past the first 10000"), std::string::npos) << verdict.warning;
    EXPECT_TRUE(fs::exists(source));
    TagLib::MPEG::File mp3(Path("many.mp3").c_str(), false);
    ASSERT_TRUE(mp3.hasID3v2Tag());
    // Exactly the limit: a smaller number would mean that fields were lost beyond those counted in
    // the warning.
    EXPECT_EQ(mp3.ID3v2Tag()->frameList("TXXX").size(), 10000u);
    EXPECT_EQ(mp3.ID3v2Tag()->title(), "Many");
}

// Pictures past their number are counted as left out; those within it all
// arrive, each with its type and description, and ID3v2 tells apart the two
// that share a description.
TEST_F(PicardTags, PicturesPastTheirNumberAreCounted)
{
    const std::string source = Path("pictures.flac");
    ASSERT_TRUE(WriteTone(source, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.3, 440));
    {
        TagLib::FLAC::File file(source.c_str(), false);
        file.xiphComment(true)->setTitle("Pictures");
        // Six more than the 64 that are carried, hence the 6 in the warning.
        for (int i = 0; i < 70; ++i) {
            auto* picture = new TagLib::FLAC::Picture; // the file owns it
            // The front cover is the sixth picture and not the first, so the test sees whether it
            // is moved to the front.
            picture->setType(i == 5 ? TagLib::FLAC::Picture::FrontCover : TagLib::FLAC::Picture::Artist);
            picture->setMimeType("image/jpeg");
            // The first two share a description on purpose, the others are told apart by number.
            picture->setDescription(i < 2 ? "same" : "picture " + TagLib::String::number(i));
            // The number at the end makes each picture's bytes unique, so none can be dropped as a
            // copy of another.
            const std::string data = TinyJpeg() + std::to_string(i);
            picture->setData(TagLib::ByteVector(data.data(), unsigned(data.size())));
            file.addPicture(picture);
        }
        ASSERT_TRUE(file.save());
    }
    const EncodeVerdict verdict = Encode(source, Path("pictures.mp3"), 44100, false);
    ASSERT_EQ(verdict.result, EncodeResult::Complete) << verdict.reason;
    EXPECT_NE(verdict.warning.find("6 pictures past the first 64"), std::string::npos) << verdict.warning;
    TagLib::MPEG::File mp3(Path("pictures.mp3").c_str(), false);
    ASSERT_TRUE(mp3.hasID3v2Tag());
    const auto frames = mp3.ID3v2Tag()->frameList("APIC");
    // ASSERT, as front() below needs at least one frame.
    ASSERT_EQ(frames.size(), 64u);
    // Picture 5 comes first in the tag though five precede it in the source, so a player that
    // shows the first picture shows the front cover.
    const auto* first = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frames.front());
    EXPECT_EQ(first->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    EXPECT_EQ(first->description(), "picture 5");
    std::set<std::string> descriptions;
    for (const TagLib::ID3v2::Frame* frame : frames)
        descriptions.insert(dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame)->description().to8Bit(true));
    // 64 different descriptions for 64 frames: pictures 2 to 63 give 62, and the two called "same"
    // must have become two. ID3v2 allows only one picture frame with a given description, hence
    // the "(2)".
    EXPECT_EQ(descriptions.size(), 64u);
    EXPECT_EQ(descriptions.count("same (2)"), 1u);
}

// --folder-cover: a picture beside a source without pictures becomes its
// front cover, only when asked and only when it is a picture in a regular file.
TEST_F(PicardTags, FolderCoverOnlyWhenAskedAndOnlyARealPicture)
{
    struct Case {
        const char* name;
        // Returns nothing, which the ASSERT used in one of these lambdas requires. Such a failure
        // leaves the lambda only, not the test.
        std::function<void(const std::string& folder)> place;
        bool asked;
        bool expectCover;
    };
    // The lambdas below capture it by reference, so it has to outlive the list of cases.
    const std::string jpeg = TinyJpeg();
    const std::vector<Case> cases{
        {"CoverJpg", [&](const std::string& d) { std::ofstream(d + "/cover.jpg", std::ios::binary) << jpeg; }, true, true},
        {"NotAsked", [&](const std::string& d) { std::ofstream(d + "/cover.jpg", std::ios::binary) << jpeg; }, false, false},
        {"FrontPng", [&](const std::string& d) { std::ofstream(d + "/front.png", std::ios::binary) << TinyPng(); }, true, true},
        {"TextNamedCover", [&](const std::string& d) { std::ofstream(d + "/folder.jpg") << "not a picture"; }, true, false},
        {"FifoNamedCover", [&](const std::string& d) { ASSERT_EQ(::mkfifo((d + "/cover.jpg").c_str(), 0600), 0); }, true, false},
        {"DirectoryNamedCover", [&](const std::string& d) { fs::create_directory(d + "/cover.jpg"); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so that one case's picture is never beside another's source.
        const std::string folder = Path(c.name);
        fs::create_directory(folder);
        c.place(folder);
        const std::string source = folder + "/plain.flac";
        ASSERT_TRUE(WriteTone(source, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.3, 440));
        {
            TagLib::FLAC::File file(source.c_str(), false);
            file.xiphComment(true)->setTitle("Plain");
            ASSERT_TRUE(file.save());
        }
        // Filled here and not through Encode(), which has no way to ask for the folder's cover.
        EncodeJob job;
        job.source = source;
        job.output = folder + "/plain.mp3";
        job.config = DefaultEncoderConfig();
        job.config.dwSampleRate = 44100;
        job.tags.folderCover = c.asked;
        job.verify = true;
        // Must complete in the refused cases too. With the pipe named cover.jpg, a plain open for
        // reading would wait for a writer that never comes.
        ASSERT_EQ(EncodeFile(job, {}, {}).result, EncodeResult::Complete);
        // zota-cli's --check with the same options finds the MP3 as it should be.
        EXPECT_EQ(CheckMp3(source, job.output, job.config, job.tags, false).status, CheckStatus::Ok);
        TagLib::MPEG::File mp3(job.output.c_str(), false);
        ASSERT_TRUE(mp3.hasID3v2Tag());
        const auto pictures = mp3.ID3v2Tag()->frameList("APIC");
        // Counts the pictures rather than looking for a cover, so a refused candidate must not
        // have got in under another type either.
        ASSERT_EQ(pictures.size(), c.expectCover ? 1u : 0u);
        if (c.expectCover) {
            const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
            EXPECT_EQ(picture->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        }
    }
}

} // namespace
