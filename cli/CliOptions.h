// Command-line options of zota-cli.
#pragma once

#include "encoder/EncoderConfig.h"
#include "encoder/tags/SourceTags.h"
#include "encoder/mirror/MirrorChoices.h"
#include "encoder/mirror/MirrorKey.h"
#include "encoder/loudness/AlbumFrames.h"
#include "encoder/output/ExistingOutput.h"
#include "encoder/output/TagNames.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A usage error: the message is shown with a pointer to --help, exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One of count disjoint parts of the inputs; index counts from 0.
struct Shard {
    unsigned index = 0;
    unsigned count = 1;
};

// Which ReplayGain zota-cli measures and writes.
enum class GainChoice { None, Track, Album };

struct CliOptions {
    // Encoder choices, each a table position; what is not given keeps
    // zota-cli's own default (or the window's, with windowSettings).
    std::optional<int> cbrBitrate;
    std::optional<int> vbrQuality;
    std::optional<int> minBitrate; // -b or --min with -V
    std::optional<int> maxBitrate; // -B or --max with -V
    std::optional<int> mode;
    std::optional<int> quality;
    // Start from the window's stored encoder settings instead of zota-cli's.
    bool windowSettings = false;

    std::string outputFolder;
    bool flat = false; // every MP3 straight into outputFolder, no subfolders
    // The folder that the list's entries keep their folders below; "": the
    // list's common folder.
    std::string base;
    // Each MP3's path below outputFolder from its source's tags.
    std::optional<TagNameTemplate> name;
    NameCharacters nameCharacters = NameCharacters::Posix;
    ExistingOutput existing = ExistingOutput::Skip;
    bool recursive = false;
    bool htoa = false; // a cue sheet's audio before track 1 is a track 00
    bool deleteSource = false;
    bool dryRun = false;
    // Each MP3 decoded back and held against its source before it takes its name.
    bool verify = false;
    // No encode: each source's existing MP3 is checked as verify checks it.
    bool check = false;
    Mp3TagOptions tags;
    GainChoice replayGain = GainChoice::None;
    AlbumBy albumBy = AlbumBy::Auto;
    // --tags best-effort: an MP3 that lacks some of the source's tags is
    // enough to delete the source.
    bool tagsBestEffort = false;
    bool quiet = false;
    bool verbose = false;
    bool json = false;
    bool help = false;
    bool version = false;
    unsigned jobs = 0; // 0: one per core
    bool noSplit = false;
    std::string filesFrom; // "-": standard input
    bool nulSeparated = false;
    std::optional<Shard> shard;
    std::vector<std::string> inputs;

    // --mirror: keep -o in step with the FOLDER arguments.
    bool mirror = false;
    bool prune = false;        // remove what the mirror made of sources that are gone
    bool keepSettings = false; // MP3s made with other settings stay
    LossyChoice lossy = LossyChoice::Copy;
    std::vector<std::string> extras; // file name patterns copied beside the MP3s
    std::string nameText;            // --name as given, which a mirror records
};


// args without the program's name; bytes pass through unchanged, so any file
// name works. Throws UsageError for unknown options, missing values and
// values outside the encoder's tables.
CliOptions ParseCliOptions(const std::vector<std::string>& args);

// zota-cli's own defaults, those of the lame command: CBR, joint stereo; the
// bit rate and a mono source's mode come with FitToSource.
TEncoderConfig CliDefaults();

// base (CliDefaults() or the window's stored block) with the command line's
// choices applied. Without windowSettings, -V gives LAME's own VBR range:
// a minimum only with -b/--min, a maximum only with -B/--max.
TEncoderConfig ApplyCliOptions(TEncoderConfig base, const CliOptions& options);

// The block for one source of sourceChannels (0: unknown) at config's sample
// rate. Unless the window's settings apply: a mono source is encoded as mono
// unless -m chose a mode, and CBR without -b takes the lame command's rate
// (128 kbit/s for stereo at 44.1 and 48 kHz, 64 for mono).
TEncoderConfig FitToSource(TEncoderConfig config, const CliOptions& options,
                           uint32_t sourceChannels);

const char* CliUsage();
