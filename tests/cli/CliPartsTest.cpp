// zota-cli's parts without a process: terminal-safe text, the JSON lines, a
// finished file's lines with a tag warning, and where a list's entries go.
#include "encoder/source/AudioFormats.h"
#include "BatchFigures.h"
#include "BatchRunner.h"
#include "CliOptions.h"
#include "LineOutput.h"
#include "TestAudio.h"
#include "FileLines.h"
#include "JsonReport.h"
#include "ListLayout.h"
#include "PrintableText.h"
#include "TerminalText.h"

#include "Exception.h"
#include "encoder/MP3export.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sndfile.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

// Parses one line as a JSON object. It reports with EXPECT because ASSERT needs a function
// returning void; after a bad line the caller gets an empty object, so its lookups yield defaults
// and the test goes on.
QJsonObject Parsed(const std::string& line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_TRUE(document.isObject()) << line;
    return document.object();
}

// No byte that a terminal acts on: C0 but the newline, DEL, and C1 as UTF-8.
bool HasControlByte(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7f)
            return true;
        // U+0080 to U+009F take two bytes in UTF-8, c2 followed by 80 to 9f: c2 9b is CSI. A c2 as
        // the last byte starts no pair and is passed over. A lone 9b is not counted here; the
        // expected strings of the PrintableText table cover that.
        if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9f)
            return true;
    }
    return false;
}

TEST(PrintableText, EscapesWhatATerminalWouldActOnAndKeepsTheRest)
{
    // A backslash is doubled so that a name holding the four characters \x1b cannot be mistaken
    // for an escaped ESC byte. Bytes that are not valid UTF-8 are escaped one by one: c0 af is an
    // overlong slash, ed a0 80 the surrogate U+D800, f4 90 80 80 would be U+110000, and e2 82
    // lacks its third byte. Some literals are split because a hex escape takes every hex digit
    // that follows, so \x9b31 would be read as one number.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"Album/01 Song.flac", "Album/01 Song.flac"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"cr\rlf\ntab\tdel\x7f", "cr\\x0dlf\\x0atab\\x09del\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"Zoë – 東京 😀", "Zoë – 東京 😀"},
        {"csi\xc2\x9b" "31m", "csi\\xc2\\x9b31m"},  // C1 CSI as UTF-8
        {"raw\x9b" "31m", "raw\\x9b31m"},             // a lone continuation byte
        {"latin1 caf\xe9", "latin1 caf\\xe9"},
        {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
        {"beyond\xf4\x90\x80\x80", "beyond\\xf4\\x90\\x80\\x80"},
        {"cut\xe2\x82", "cut\\xe2\\x82"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Printable(c.in), c.out) << c.in;
        EXPECT_FALSE(HasControlByte(Printable(c.in))) << c.in;
    }
}

TEST(JsonReport, ControlCharactersAndBadBytesGiveParsableLinesWithoutControlBytes)
{
    // The byte ff cannot occur in UTF-8. The JSON line must still parse, so it comes back as
    // U+FFFD, bytes ef bf bd, while the valid characters, c2 9b among them, survive.
    const std::string hostile = "in/\x1b[31mred\x07\r\x7f\xc2\x9b\xff.flac";
    FileReport report;
    report.source = hostile;
    report.output = "out/\x1b]0;x\x07.mp3";
    report.verdict = "encoded";
    report.warning = hostile + ": the cover was left out";
    PlanReport plan{hostile, "out/a.mp3", "encode", "", {"title: \x1b[5mblink\r", "cover: image/png, 9 bytes"}};
    for (const std::string& line : {JsonFileLine(report), JsonPlanLine(plan)}) {
        EXPECT_FALSE(HasControlByte(line)) << line;
        // HasControlByte lets a newline pass, so it is ruled out separately: one report has to
        // stay one line, and the returned text carries no line end of its own.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        const QJsonObject object = Parsed(line);
        // Parsing undoes the JSON escapes, so the control characters are back in the value; it is
        // the line as printed that is free of them.
        EXPECT_EQ(object.value(QStringLiteral("source")).toString(),
                  QString::fromUtf8("in/\x1b[31mred\x07\r\x7f\xc2\x9b\xef\xbf\xbd.flac"));
    }
    const QJsonObject planned = Parsed(JsonPlanLine(plan));
    EXPECT_EQ(planned.value(QStringLiteral("plan")).toString(), QStringLiteral("encode"));
    // The plan's tags are plain strings such as "cover: image/png, 9 bytes"; the part before the
    // colon becomes the key and the rest the value, without the space between.
    const QJsonObject tags = planned.value(QStringLiteral("tags")).toObject();
    EXPECT_EQ(tags.value(QStringLiteral("title")).toString(), QStringLiteral("\x1b[5mblink\r"));
    EXPECT_EQ(tags.value(QStringLiteral("cover")).toString(), QStringLiteral("image/png, 9 bytes"));
}

TEST(JsonReport, SummariesCountWarningsAndPlans)
{
    RunCounts counts;
    counts.encoded = 3;
    counts.warnings = 2;
    const QJsonObject run = Parsed(JsonSummaryLine(counts, 1.5)).value(QStringLiteral("summary")).toObject();
    EXPECT_EQ(run.value(QStringLiteral("encoded")).toInt(), 3);
    EXPECT_EQ(run.value(QStringLiteral("warnings")).toInt(), 2);

    PlanCounts plans;
    plans.encode = 4;
    plans.skip = 1;
    plans.clash = 2;
    const QJsonObject dry = Parsed(JsonPlanSummaryLine(plans)).value(QStringLiteral("summary")).toObject();
    EXPECT_TRUE(dry.value(QStringLiteral("dry_run")).toBool());
    EXPECT_EQ(dry.value(QStringLiteral("encode")).toInt(), 4);
    EXPECT_EQ(dry.value(QStringLiteral("skip")).toInt(), 1);
    EXPECT_EQ(dry.value(QStringLiteral("clash")).toInt(), 2);
}

// A finished file's lines, in text and JSON, for each verdict with and
// without a tag warning: the warning goes with a complete file only, to
// standard error and into the JSON line; an error never hides it.
TEST(FinishedFileLines, WarningTravelsWithTheEncodedFilesLine)
{
    BatchItem item;
    item.source = "in/\x1b[1mbold.flac";
    item.output = "out/bold.mp3";
    item.pcmBytesPerSecond = 176400;
    item.channels = 2;
    const std::string warning = "in/\x1b[1mbold.flac: the cover (12 MB) was left out; source kept";
    // result and outputComplete vary separately because the verdict word does not follow the
    // result alone: Stopped with a complete output is reported as encoded, with its warning, while
    // Stopped without one says stopped and drops the warning. In text, a failure has no output
    // line, only its reason on standard error.
    const struct {
        EncodeResult result;
        bool outputComplete;
        std::string reason;
        std::string warning;
        const char* verdict;
        const char* textStart; // "" when text output has no line
        std::vector<std::string> err;
    } cases[] = {
        {EncodeResult::Complete, true, "", warning, "encoded", "encoded in/\\x1b[1mbold.flac -> out/bold.mp3",
         {"zota-cli: warning: in/\\x1b[1mbold.flac: the cover (12 MB) was left out; source kept"}},
        {EncodeResult::Complete, true, "", "", "encoded", "encoded in/\\x1b[1mbold.flac -> out/bold.mp3", {}},
        {EncodeResult::Stopped, false, "no MP3 was written", warning, "stopped",
         "stopped in/\\x1b[1mbold.flac (no MP3 was written)", {}},
        // Finished as the stop came: a farm that counts encoded lines saw it as never encoded.
        {EncodeResult::Stopped, true, "out/bold.mp3 is complete, but the run was stopped", warning, "encoded",
         "encoded in/\\x1b[1mbold.flac -> out/bold.mp3",
         {"zota-cli: warning: in/\\x1b[1mbold.flac: the cover (12 MB) was left out; source kept"}},
        {EncodeResult::Failed, false, "in/\x1b[1mbold.flac: damaged", warning, "failed", "",
         {"zota-cli: in/\\x1b[1mbold.flac: damaged"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verdict + std::string(c.warning.empty() ? "" : " with a warning"));
        EncodeVerdict verdict;
        verdict.result = c.result;
        verdict.reason = c.reason;
        verdict.warning = c.warning;
        verdict.outputComplete = c.outputComplete;
        verdict.pcmTotal = 176400;
        const FinishedFile file{item, verdict, 0.5, 1000, 200};

        const FinishedLines text = LinesFor(file, false);
        // rfind with position 0 matches only at the start, so this is a prefix test. An empty
        // textStart matches any text, which is why the next line also compares emptiness.
        EXPECT_EQ(text.out.rfind(c.textStart, 0), 0u) << text.out;
        EXPECT_EQ(text.out.empty(), std::string(c.textStart).empty()) << text.out;
        EXPECT_EQ(text.err, c.err);
        EXPECT_FALSE(HasControlByte(text.out));

        const FinishedLines json = LinesFor(file, true);
        // Standard error is the same in both modes, escapes included. In JSON the failed file also
        // gets a line on standard output, where text has none.
        EXPECT_EQ(json.err, c.err);
        const QJsonObject object = Parsed(json.out);
        EXPECT_EQ(object.value(QStringLiteral("verdict")).toString().toStdString(), c.verdict);
        // A warning counts only with a complete output. The key is there in each case, empty when
        // there is nothing to warn of, so a reader of the lines need not test for it.
        const bool warned = c.outputComplete && !c.warning.empty();
        ASSERT_TRUE(object.contains(QStringLiteral("warning")));
        EXPECT_EQ(object.value(QStringLiteral("warning")).toString().toStdString(),
                  warned ? c.warning : "");
        EXPECT_EQ(object.value(QStringLiteral("output_bytes")).toInt(), c.outputComplete ? 200 : 0);
    }
}

TEST(ListLayout, CommonFolderOfTheEntries)
{
    // The comparison goes by whole path components after . and .. are resolved: /music and /mus
    // share letters but only the folder /. A single entry counts by its parent, so /m/A/ gives /m
    // and A remains as a name below it. No entries give an empty string.
    const struct {
        std::vector<std::string> entries;
        std::string folder;
    } cases[] = {
        {{"/m/A/01.flac", "/m/B/01.flac"}, "/m"},
        {{"/m/A/01.flac", "/m/A/02.flac"}, "/m/A"},
        {{"/m/A/"}, "/m"}, // a folder entry keeps its own name below -o
        {{"/m//A/./x/../01.flac", "/m/A/CD 2/01.flac"}, "/m/A"},
        {{"/music/a.flac", "/mus/b.flac"}, "/"}, // folders, not string prefixes
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommonFolder(c.entries), c.folder) << ::testing::PrintToString(c.entries);
    EXPECT_EQ(CommonFolder({"a/b.flac", "a/c/d.flac"}), AbsoluteLexical("a"));
}

TEST(ListLayout, FolderBelowTheBaseNeverClimbsOut)
{
    // An empty folder and nullopt differ: "" means the file lies directly in the base, nullopt
    // that it does not lie below it. The .. parts are resolved before the comparison:
    // /m/A/../../x/01.flac becomes /x/01.flac, which has left /m although the text begins with it.
    // A slash after the base changes nothing.
    const struct {
        std::string path;
        std::string base;
        std::optional<std::string> folder;
    } cases[] = {
        {"/m/A/01.flac", "/m", "A"},
        {"/m/01.flac", "/m", ""},
        {"/m/A/CD 1/01.flac", "/m/", "A/CD 1"},
        {"/m/../etc/01.flac", "/m", std::nullopt},
        {"/m/A/../../x/01.flac", "/m", std::nullopt},
        {"/mx/01.flac", "/m", std::nullopt},
        {"/01.flac", "/m", std::nullopt},
        {"/m/A/01.flac", "/m/A/01.flac", std::nullopt}, // a file is not its own folder
        {"x/../../01.flac", ".", std::nullopt},
        {"A/01.flac", ".", "A"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> folder = FolderBelow(c.path, c.base);
        EXPECT_EQ(folder, c.folder) << c.path << " below " << c.base;
        if (folder) {
            EXPECT_EQ(folder->find(".."), std::string::npos);
        }
    }
}

// A full disk printed "Exception: Erreur d'écriture", a missing parent
// "EInOutError: Cannot create folder": the window's texts, not a terminal's.
// The words come from the kind alone: the message the window shows is of no
// account to them.
TEST(TerminalText, FailuresNameTheFileAndSayWhatHappenedInWords)
{
    // A failure is given as kind, errno value, source, output and detail. Where a write failure
    // has an errno of 0, the words name no cause. What the detail holds depends on the kind: a
    // folder's path for Folder, a finished phrase for Damaged. The one for Prepare already starts
    // with the source, which therefore is not put in front a second time.
    const struct {
        const char* name;
        FileFailure failure;
        std::string expected;
    } cases[] = {
        {"FullDisk", {FailureKind::Write, ENOSPC, "in/a.wav", "out/a.mp3", {}},
         "in/a.wav: no space left on the device while writing out/a.mp3"},
        {"FullDiskAtTheEnd", {FailureKind::LastWrite, ENOSPC, "in/a.wav", "out/a.mp3", {}},
         "in/a.wav: no space left on the device while writing the end of out/a.mp3"},
        {"Quota", {FailureKind::Write, EDQUOT, "in/a.wav", "out/a.mp3", {}},
         "in/a.wav: the disk quota is used up while writing out/a.mp3"},
        {"WriteWithoutCause", {FailureKind::Write, 0, "in/a.wav", "out/a.mp3", {}},
         "in/a.wav: writing out/a.mp3 failed"},
        {"ParentMissing", {FailureKind::Folder, ENOENT, "in/a.wav", "out/a.mp3", "/m/a/b"},
         "in/a.wav: cannot create folder /m/a/b: parent missing"},
        {"FolderReadOnly", {FailureKind::Folder, EROFS, "in/a.wav", "out/a.mp3", "/ro/x"},
         "in/a.wav: cannot create folder /ro/x: the file system is read-only"},
        {"ReadError", {FailureKind::Read, 0, "in/a.wav", "out/a.mp3", {}},
         "in/a.wav: read error: the source could not be read to its end"},
        {"EncoderRefused", {FailureKind::Encoder, 0, "in/a.wav", "out/a.mp3", "piece 2 of 3"},
         "in/a.wav: the MP3 encoder failed: piece 2 of 3"},
        {"EncoderAtTheEnd", {FailureKind::Flush, 0, "in/a.wav", "out/a.mp3", {}},
         "in/a.wav: the MP3 encoder failed at the end of the file"},
        {"Damaged", {FailureKind::Damaged, 0, "x.wma", "x.mp3", "the file is damaged"},
         "x.wma: the file is damaged"},
        {"OutputBySystemError", {FailureKind::Output, ENOSPC, "x.wma", "x.mp3", {}},
         "x.wma: no space left on the device"},
        {"FrontEndsOwn", {FailureKind::Prepare, 0, "in/a.wav", "out/a.mp3", "in/a.wav: no room"},
         "in/a.wav: no room"},
        {"Other", {FailureKind::ProgramFault, 0, "in/a.wav", "out/a.mp3", "boom"},
         "in/a.wav: boom"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureInWords(c.failure), c.expected) << c.name;
    EXPECT_EQ(SystemErrorWords(ENOSPC), "no space left on the device");
    // ENOENT has words of its own for folders: creating one fails this way when a folder above it
    // does not exist.
    EXPECT_EQ(FolderErrorWords(ENOENT), "parent missing");
}

// What the engine raises carries its kind: the words do not depend on the
// window's French text, nor on an exception class name in front of it.
TEST(TerminalText, RaisedErrorsAreWordedByTheirKind)
{
    // exception_ptr keeps each error's own type, so one table can hold them all. In
    // SameTextOtherKind the text and the kind disagree: WriteFailed raised as Flush must read as
    // an encoder failure, so the kind wins. An exception that carries no kind falls back to its
    // what().
    const struct {
        const char* name;
        std::exception_ptr raised;
        std::string expected;
    } cases[] = {
        {"LoopText", std::make_exception_ptr(Exception(FailureKind::Read, EncodeLoopText::ReadFailed)),
         "read error: the source could not be read to its end"},
        {"FolderText",
         std::make_exception_ptr(EInOutError(FailureKind::Folder,
                                             "Cannot create folder /m/a/b: No such file or directory",
                                             ENOENT, "/m/a/b")),
         "cannot create folder /m/a/b: parent missing"},
        {"ClassNameInTheMessage",
         std::make_exception_ptr(EEncodeFailed(FailureKind::Damaged,
                                               "decode failed: EOleSysError: the file is damaged",
                                               "decode failed: the file is damaged")),
         "decode failed: the file is damaged"},
        {"SameTextOtherKind",
         std::make_exception_ptr(Exception(FailureKind::Flush, EncodeLoopText::WriteFailed)),
         "the MP3 encoder failed at the end of the file"},
        {"Foreign", std::make_exception_ptr(std::runtime_error("boom")), "boom"},
    };
    for (const auto& c : cases) {
        try {
            std::rethrow_exception(c.raised);
        } catch (const std::exception& e) {
            EXPECT_EQ(RaisedInWords(e), c.expected) << c.name;
        }
    }
}

using std::chrono::milliseconds;
using std::chrono::seconds;
using TimePoint = std::chrono::steady_clock::time_point;

constexpr uint64_t PcmPerSecond = 44100 * 4; // 16-bit stereo

// One long and three short files: the batch's time left stayed at 0:01 while
// the long file had 11 s to go, and no batch percent was shown.
TEST(BatchFigures, PercentAndTimeLeftComeFromTheWholeBatchsRemainingPcm)
{
    // ShortOnesDone worked through: 30 of 75 seconds is 40 percent; 30 seconds of audio in 3
    // seconds is 10x, so the remaining 45 take 4.5. While nothing has been read there is no speed
    // to go by, and the time left is -1. AcrossTheOldWrap starts 1.5 s before 2^32 ms and ends 1.5
    // s after it.
    const struct {
        const char* name;
        TimePoint start;
        milliseconds elapsed;
        double doneSeconds; // of the 75 s batch (60 s + 3 x 5 s)
        double percent;
        double left;        // -1: unknown
    } cases[] = {
        {"ShortOnesDone", TimePoint{}, milliseconds(3000), 30, 40.0, 4.5},
        {"Started", TimePoint{}, milliseconds(0), 0, 0.0, -1},
        {"NothingReadYet", TimePoint{}, milliseconds(800), 0, 0.0, -1},
        {"AllDone", TimePoint{}, milliseconds(7500), 75, 100.0, 0},
        // A 32-bit millisecond tick wraps here: the figures froze across it.
        {"AcrossTheOldWrap", TimePoint{milliseconds(4294967296 - 1500)}, milliseconds(3000), 30,
         40.0, 4.5},
        // A machine up for years, far above any tick of the test's own.
        {"LongUptime", TimePoint{seconds(10LL * 365 * 24 * 3600)}, milliseconds(3000), 30, 40.0,
         4.5},
    };
    for (const auto& c : cases) {
        BatchSnapshot batch;
        batch.totalPcm = 75 * PcmPerSecond;
        batch.donePcm = uint64_t(c.doneSeconds * PcmPerSecond);
        batch.doneAudioSeconds = c.doneSeconds;
        batch.start = c.start;
        batch.now = c.start + c.elapsed;
        const BatchFigures figures = FiguresOf(batch);
        EXPECT_NEAR(figures.percent, c.percent, 0.01) << c.name;
        EXPECT_NEAR(figures.secondsLeft, c.left, 0.01) << c.name;
        EXPECT_NEAR(figures.elapsedSeconds, c.elapsed.count() / 1000.0, 1e-6) << c.name;
        if (c.elapsed.count() > 0 && c.doneSeconds > 0) {
            EXPECT_NEAR(figures.speed, c.doneSeconds * 1000 / c.elapsed.count(), 0.01) << c.name;
        }
    }
}

// A clock read before the start (another thread's) is no time at all, and an
// estimate below what was read is raised to it.
TEST(BatchFigures, ClockBeforeTheStartAndShortEstimatesStayInRange)
{
    // Taken as they are, these values would give -1 s elapsed and 200 percent. The time is held at
    // 0 and the percent at 100, and without a speed the time left is unknown.
    BatchSnapshot batch;
    batch.start = TimePoint{seconds(100)};
    batch.now = TimePoint{seconds(99)};
    batch.totalPcm = 10;
    batch.donePcm = 20;
    const BatchFigures figures = FiguresOf(batch);
    EXPECT_EQ(figures.elapsedSeconds, 0);
    EXPECT_EQ(figures.speed, 0);
    EXPECT_EQ(figures.secondsLeft, -1);
    EXPECT_EQ(figures.percent, 100);
}

TEST(BatchFigures, LinesShowPercentTimeLeftAndTheClosingFigures)
{
    BatchFigures figures;
    figures.percent = 37.5;
    figures.speed = 12.34;
    figures.elapsedSeconds = 5;
    figures.secondsLeft = 8.2;
    EXPECT_EQ(BatchLine(2, 4, figures), "  2/4 files   37.5%   12.3x  elapsed 0:05  left 0:08");
    figures.secondsLeft = -1;
    EXPECT_EQ(BatchLine(0, 4, figures), "  0/4 files   37.5%   12.3x  elapsed 0:05  left --:--");

    EXPECT_EQ(ClosingFigures(751, seconds(42), 11'500'000),
              "12:31 of audio in 0:42 (17.9x real time), 11.5 MB written");
    // The speed uses the exact time, not the one shown: 3725 / 1.5 is 2483.3, though 1.5 s is
    // printed as 0:02. The audio's length gains an hours part here, and 999 bytes stay in bytes.
    EXPECT_EQ(ClosingFigures(3725, milliseconds(1500), 999),
              "1:02:05 of audio in 0:02 (2483.3x real time), 999 bytes written");
    EXPECT_EQ(ClosingFigures(0.4, std::chrono::nanoseconds(0), 2048),
              "0:00 of audio in 0:00 (-- real time), 2.0 kB written");
    // A negative duration and one of 100 hours, 360000 s, both come out as dashes.
    EXPECT_EQ(FormatDuration(-1), "--:--");
    EXPECT_EQ(FormatDuration(360000), "--:--");
}

// The run's durations come from the clock it is given: a clock that moves
// 0.5 s a reading, far above any real one, gives the file's seconds.
TEST(BatchFigures, RunBatchTimesWithTheClockItIsGiven)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    BatchItem item;
    item.source = dir.filePath(QStringLiteral("a.wav")).toStdString();
    item.output = dir.filePath(QStringLiteral("a.mp3")).toStdString();
    ASSERT_TRUE(zota::test::WriteTone(item.source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0,
                                      440));
    item.config = CliDefaults();
    item.pcmBytesPerSecond = PcmPerSecond;
    item.pcmBytes = PcmPerSecond;
    item.channels = 2;

    BatchSettings settings;
    settings.job.tags.enabled = false;
    settings.json = true;
    std::atomic<int> readings{0}; // read by the worker and the display
    settings.clock = [&readings] {
        // Each reading is 0.5 s after the one before, whichever thread takes it, so the difference
        // of any two is a multiple of 0.5 s. The atomic counter keeps two calls from getting the
        // same reading.
        return TimePoint{seconds(20LL * 365 * 24 * 3600) + milliseconds(500) * readings++};
    };
    StopRequest stop;
    RunOutput output(stop);
    ::testing::internal::CaptureStdout();
    const BatchSummary summary = RunBatch({item}, settings, stop, output);
    const std::string line = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(summary.encoded, 1u);
    EXPECT_NEAR(summary.audioSeconds, 1.0, 1e-9);
    EXPECT_EQ(summary.bytesWritten, FileBytes(item.output));
    EXPECT_GT(summary.bytesWritten, 0u);
    EXPECT_GT(readings, 1);
    // The file's JSON line comes first on standard output. From here on the name seconds is this
    // number and hides the chrono type used above.
    const double seconds = Parsed(line.substr(0, line.find('\n')))
                               .value(QStringLiteral("seconds"))
                               .toDouble();
    EXPECT_GT(seconds, 0.0);
    // Multiples of 0.5 are exact in binary, so comparing with 0.0 is sound; a duration from a real
    // clock would almost surely leave a remainder. Zero would pass too, hence the check before it.
    EXPECT_EQ(std::fmod(seconds, 0.5), 0.0) << seconds;
}

} // namespace

// The help said "every format libsndfile reads, and .wma", naming none that
// FFmpeg reads.
TEST(CliUsageText, NamesEveryFormatRead)
{
    const std::string help = CliUsage();
    for (const char* name : {"WAV", "AIFF", "FLAC", "Ogg", "Opus", "CAF", "W64", "RF64"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
    // Formats read by libsndfile are looked for by name above; for the others each extension must
    // appear with its dot, which the list stores without. A format added to SourceFormats with
    // another reader fails here unless the help has its extensions.
    for (const AudioFormat& format : SourceFormats()) {
        if (format.reader == FormatReader::SndFile)
            continue;
        for (const std::string& extension : format.extensions)
            EXPECT_NE(help.find("." + extension), std::string::npos) << format.name << ": ." << extension;
    }
    EXPECT_EQ(help.find("every format libsndfile reads"), std::string::npos);
}

// A running file's line longer than the terminal wrapped, and the display,
// moving up one line a file, left the wrapped part behind at every redraw.
TEST(LiveDisplay, LinesAreCutToTheTerminalsWidth)
{
    // One column stays free, so 80 columns leave 79: 30 for the figures and 49 letters. With 6
    // columns 5 are usable; two wide characters take 4 and a third does not fit. A combining
    // accent counts as no column and stays with its letter, so e, U+0301 and t take two.
    struct Case {
        std::string line;
        size_t columns;
        std::string cut;
    } const cases[] = {
        {"  12.0%  30.0x  left 0:03     " + std::string(200, 'a') + ".flac", 80,
         "  12.0%  30.0x  left 0:03     " + std::string(49, 'a')},
        {"short", 80, "short"},
        {"exactly ten", 11, "exactly te"},
        // Wide characters take two columns, and none is cut in half.
        {"\u97f3\u697d\u97f3\u697d", 6, "\u97f3\u697d"},
        {"\u00e9t\u00e9", 3, "\u00e9t"},
        {"e\u0301te", 3, "e\u0301t"},
        {"anything", 0, ""},
    };
    for (const Case& c : cases) {
        const std::string cut = CutToColumns(c.line, c.columns);
        EXPECT_EQ(cut, c.cut) << c.line;
        // Strictly less, since the last column stays free. With 0 columns no width could be less
        // than 0, so the limit is raised to 1 and an empty cut passes.
        EXPECT_LT(TextColumns(cut), std::max<size_t>(c.columns, 1)) << c.line;
    }
}
