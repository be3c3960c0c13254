/*
 * Turns the command line into a CliOptions and that into encoder settings, and holds the help
 * text. ParseCliOptions lets Qt split the arguments, converts each value, and then checks which
 * options go together, throwing a UsageError at the first problem. The settings are built in
 * steps: a starting block (CliDefaults is zota-cli's own), ApplyCliOptions over it for the whole
 * run, then FitToSource for what depends on one source. Bit rates and modes travel between these
 * steps as positions in tables, not as values, and an option that was not given stays unset, so
 * that a later step can tell it from a chosen one.
 */
#include "CliOptions.h"

#include <QCommandLineParser>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace {

// Takes the whole value or throws: std::from_chars stops at the first character that does not fit,
// so "12k" ends early and is refused, as are "+5", " 5" and a number too large for int. "-3"
// passes, so callers check the range themselves.
int ParseInteger(const std::string& option, const std::string& value)
{
    int result = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, result);
    if (value.empty() || ec != std::errc() || ptr != end)
        throw UsageError(option + ": '" + value + "' is not a number");
    return result;
}

std::string BitrateList()
{
    std::string list;
    for (const uint32_t kbps : BitrateTable)
        list += (list.empty() ? "" : ", ") + std::to_string(kbps);
    return list;
}

// Returns the index in BitrateTable, not the bit rate; BitrateAt turns it back into kbit/s in
// ApplyCliOptions.
int BitratePosition(const std::string& option, const std::string& value)
{
    const int kbps = ParseInteger(option, value);
    const auto it = std::find(BitrateTable.begin(), BitrateTable.end(), static_cast<uint32_t>(kbps));
    // The search compares unsigned numbers, in which a negative value has become a huge one; the
    // sign is therefore tested on the int itself.
    if (kbps <= 0 || it == BitrateTable.end())
        throw UsageError(option + ": " + value + " kbit/s is not one of " + BitrateList());
    return static_cast<int>(it - BitrateTable.begin());
}

// The position of value among names, or of its first letter when short is set.
template <size_t N>
int NamePosition(const std::string& option, const std::string& value,
                 const std::array<std::string_view, N>& names, bool shortForms = false)
{
    // The first match wins, so names used with short forms need different first letters: with
    // stereo, joint and mono, "j" and "joint" both give 1. The size test comes before value[0],
    // which keeps an empty value from matching a letter.
    for (size_t i = 0; i < N; ++i)
        if (value == names[i] || (shortForms && value.size() == 1 && value[0] == names[i][0]))
            return static_cast<int>(i);
    std::string list;
    for (const auto name : names)
        list += (list.empty() ? "" : "|") + std::string(name);
    // For the modes the message then ends in "stereo|joint|mono (or s|j|m)".
    if (shortForms) {
        list += " (or ";
        for (size_t i = 0; i < N; ++i)
            list += (i ? "|" : "") + std::string(1, names[i][0]);
        list += ")";
    }
    throw UsageError(option + ": '" + value + "' is not one of " + list);
}

// "2/8" gives index 2 of 8; "8/8", "0/0" and "-1/4" are refused. A second slash, as in "1/2/3",
// leaves "2/3" for the count, which is no number.
Shard ParseShard(const std::string& value)
{
    const size_t slash = value.find('/');
    const std::string usage = "--shard: '" + value + "' is not K/N with 0 <= K < N";
    if (slash == std::string::npos)
        throw UsageError(usage);
    int index = -1;
    int count = 0;
    try {
        index = ParseInteger("--shard", value.substr(0, slash));
        count = ParseInteger("--shard", value.substr(slash + 1));
    } catch (const UsageError&) {
        // Replaces ParseInteger's message, which would name only one half of the value, by one
        // that shows the whole form.
        throw UsageError(usage);
    }
    if (index < 0 || count < 1 || index >= count)
        throw UsageError(usage);
    return {static_cast<unsigned>(index), static_cast<unsigned>(count)};
}

// Each byte as one character, so that names in any encoding come back whole.
QString Chars(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The way back from Chars: each character up to 0xFF becomes the byte it came from. Text with
// characters beyond Latin-1 would lose them, so this is for strings that came through Chars and
// for plain ASCII names.
std::string Bytes(const QString& chars)
{
    return chars.toLatin1().toStdString();
}

// The options as Qt knows them. Those with a value name ("KBPS", "DIR") take an argument, the
// others are switches. ParseCliOptions uses these same objects to ask the parser what was given,
// so a new option needs both a member here and an entry in AddTo.
struct Options {
    // -b is lame's: the bit rate, or with -V the lowest one; --cbr only the former.
    QCommandLineOption bitrate{"b", {}, "KBPS"};
    QCommandLineOption cbr{"cbr", {}, "KBPS"};
    // Where an option has two names the longer one stands last, because Spelled takes the last for
    // its messages: this one is reported as "--vbr" even when typed as -V.
    QCommandLineOption vbr{{"V", "vbr"}, {}, "N"};
    QCommandLineOption min{"min", {}, "KBPS"};
    QCommandLineOption max{{"B", "max"}, {}, "KBPS"};
    QCommandLineOption mode{{"m", "mode"}, {}, "MODE"};
    QCommandLineOption quality{"quality", {}, "PRESET"};
    QCommandLineOption windowSettings{"window-settings"};
    QCommandLineOption output{"o", {}, "DIR"};
    QCommandLineOption flat{"flat"};
    QCommandLineOption base{"base", {}, "DIR"};
    QCommandLineOption name{"name", {}, "TEMPLATE"};
    QCommandLineOption nameSafe{"name-safe"};
    QCommandLineOption existing{"existing", {}, "WHAT"};
    QCommandLineOption recursive{"r"};
    QCommandLineOption htoa{"htoa"};
    QCommandLineOption deleteSource{"delete-source"};
    QCommandLineOption dryRun{"dry-run"};
    QCommandLineOption verify{"verify"};
    QCommandLineOption check{"check"};
    QCommandLineOption noTags{"no-tags"};
    QCommandLineOption id3v24{"id3v2.4"};
    QCommandLineOption id3v1{"id3v1"};
    QCommandLineOption multiSep{"multi-sep", {}, "TEXT"};
    QCommandLineOption folderCover{"folder-cover"};
    QCommandLineOption tags{"tags", {}, "MODE"};
    QCommandLineOption replayGain{"replaygain", {}, "WHICH"};
    QCommandLineOption albumBy{"album-by", {}, "WHAT"};
    QCommandLineOption quiet{"q"};
    QCommandLineOption verbose{"v"};
    QCommandLineOption json{"json"};
    QCommandLineOption jobs{"j", {}, "N"};
    QCommandLineOption noSplit{"no-split"};
    QCommandLineOption filesFrom{"files-from", {}, "FILE"};
    QCommandLineOption nul{"0"};
    QCommandLineOption shard{"shard", {}, "K/N"};
    QCommandLineOption version{"version"};
    // Like version, an ordinary switch to Qt: parsing only records it, and the caller acts on the
    // flag in CliOptions.
    QCommandLineOption help{{"h", "help"}};
    // The four after this one are refused without it, see ParseMirrorOptions.
    QCommandLineOption mirror{"mirror"};
    QCommandLineOption prune{"prune"};
    QCommandLineOption keepSettings{"keep-settings"};
    QCommandLineOption lossy{"lossy", {}, "WHAT"};
    QCommandLineOption extras{"extras", {}, "GLOBS"};

    // Qt refuses an option whose name is already taken, and the result of addOption is not looked
    // at here, so the names above have to stay distinct.
    void AddTo(QCommandLineParser& parser) const
    {
        for (const QCommandLineOption* option :
             {&bitrate, &cbr, &vbr, &min, &max, &mode, &quality, &windowSettings, &output, &flat, &base, &name, &nameSafe, &existing,
              &recursive, &htoa, &deleteSource, &dryRun, &verify, &check, &noTags, &id3v24, &id3v1, &multiSep, &folderCover, &tags, &replayGain, &albumBy, &quiet,
              &verbose, &json, &jobs, &noSplit, &filesFrom, &nul, &shard, &version, &help,
              &mirror, &prune, &keepSettings, &lossy, &extras})
            parser.addOption(*option);
    }
};

// The name as typed: "-j" or "--cbr".
std::string Spelled(const QCommandLineOption& option)
{
    const QString name = option.names().constLast();
    return Bytes((name.size() == 1 ? "-" : "--") + name);
}

// Splits at commas and drops empty pieces: "a.jpg,,*.lrc" gives two patterns and an empty list
// gives none. Spaces are kept as part of a pattern.
std::vector<std::string> SplitPatterns(const std::string& list)
{
    std::vector<std::string> patterns;
    size_t start = 0;
    while (start <= list.size()) {
        // Without a further comma, find gives npos, which min turns into the end of the list. The
        // last piece is then cut there, and start moves one past the end, which ends the loop.
        const size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start)
            patterns.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return patterns;
}

// Reads the mirror's own options and checks them against the others. It asks the parser rather
// than the fields of options, since a field with a default does not tell whether its option was
// typed.
void ParseMirrorOptions(const QCommandLineParser& parser, const Options& o, CliOptions& options)
{
    const auto value = [&](const QCommandLineOption& option) { return Bytes(parser.value(option)); };
    options.mirror = parser.isSet(o.mirror);
    options.prune = parser.isSet(o.prune);
    options.keepSettings = parser.isSet(o.keepSettings);
    // The position is cast to LossyChoice, so the names must stand in the order of its
    // enumerators. The same holds for --existing and --album-by.
    if (parser.isSet(o.lossy))
        options.lossy = static_cast<LossyChoice>(NamePosition(
            "--lossy", value(o.lossy), std::array<std::string_view, 3>{"copy", "encode", "skip"}));
    // An --extras given as an empty text means no extras at all, while leaving the option out
    // means DefaultExtras; hence the test of isSet instead of an empty value.
    options.extras = SplitPatterns(parser.isSet(o.extras) ? value(o.extras) : std::string(DefaultExtras));
    for (const std::string& pattern : options.extras)
        if (pattern.find('/') != std::string::npos)
            throw UsageError("--extras: '" + pattern + "' is a path; give file name patterns");
    // Without --mirror its companions are errors instead of being ignored, so that a forgotten
    // --mirror does not start an ordinary encode.
    if (!options.mirror) {
        for (const QCommandLineOption* only : {&o.prune, &o.keepSettings, &o.lossy, &o.extras})
            if (parser.isSet(*only))
                throw UsageError(Spelled(*only) + " needs --mirror");
        return;
    }
    // Empty both when -o is missing and when it was given an empty text.
    if (value(o.output).empty())
        throw UsageError("--mirror needs -o");
    // A mirror decides for itself what is there and what goes.
    for (const QCommandLineOption* other : {&o.existing, &o.deleteSource, &o.filesFrom, &o.shard, &o.base, &o.check})
        if (parser.isSet(*other))
            throw UsageError("--mirror and " + Spelled(*other) + " exclude each other");
    // One album's gain needs all its files encoded together, which a mirror rarely does.
    if (parser.isSet(o.replayGain) && value(o.replayGain) == "album")
        throw UsageError("--mirror and --replaygain album exclude each other");
}

} // namespace

// Expects the arguments without the program's name. The order below matters in places: -b needs
// --vbr and --min read first, and the checks of combinations need the fields filled in.
CliOptions ParseCliOptions(const std::vector<std::string>& args)
{
    QCommandLineParser parser;
    // Lets letters be joined: "-qr" is -q and -r, and "-j4" is -j with the value 4. Long names
    // therefore need two dashes.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const Options o;
    o.AddTo(parser);
    // Qt takes the first entry for the program's name and skips it; without this one the first
    // real argument would be lost.
    QStringList arguments{QStringLiteral("zota-cli")};
    for (const std::string& arg : args)
        arguments << Chars(arg);
    // parse reports a failure to its caller, where process would print its own message and end the
    // program; this way every usage error leaves as a UsageError.
    if (!parser.parse(arguments)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            const QString name = parser.unknownOptionNames().constFirst();
            throw UsageError("unknown option " + Bytes((name.size() == 1 ? "-" : "--") + name));
        }
        std::string message = Bytes(parser.errorText());
        // 20 is the length of "Missing value after "; what follows it names the option and moves
        // to the front. A message that begins differently is passed on as it is.
        if (message.rfind("Missing value after ", 0) == 0)
            message = message.substr(20) + " needs a value";
        throw UsageError(message);
    }

    CliOptions options;
    const auto value = [&](const QCommandLineOption& option) { return Bytes(parser.value(option)); };
    options.help = parser.isSet(o.help);
    options.version = parser.isSet(o.version);
    if (parser.isSet(o.cbr))
        options.cbrBitrate = BitratePosition(Spelled(o.cbr), value(o.cbr));
    // Read before -b, whose meaning depends on whether a quality was set.
    if (parser.isSet(o.vbr)) {
        const int q = ParseInteger(Spelled(o.vbr), value(o.vbr));
        if (q < 0 || q > VBRQualityMax)
            throw UsageError("--vbr: quality " + std::to_string(q) + " is not within 0 (best) to 9");
        options.vbrQuality = q;
    }
    if (parser.isSet(o.min))
        options.minBitrate = BitratePosition("--min", value(o.min));
    if (parser.isSet(o.max))
        options.maxBitrate = BitratePosition("--max", value(o.max));
    // "-b 96" alone sets the constant bit rate, "-V 2 -b 96" the lowest one. The conditional picks
    // which of the two fields is assigned, so --cbr or --min naming the same field is refused
    // first. With --min but no --vbr, the later check that --min needs --vbr reports the mistake.
    if (parser.isSet(o.bitrate)) {
        if (parser.isSet(o.cbr))
            throw UsageError("-b and --cbr exclude each other");
        if (options.vbrQuality && options.minBitrate)
            throw UsageError("-b and --min exclude each other");
        (options.vbrQuality ? options.minBitrate : options.cbrBitrate) =
            BitratePosition("-b", value(o.bitrate));
    }
    options.windowSettings = parser.isSet(o.windowSettings);
    if (parser.isSet(o.mode))
        options.mode = NamePosition("--mode", value(o.mode),
                                    std::array<std::string_view, 3>{"stereo", "joint", "mono"}, true);
    // The order counts: ApplyCliOptions derives the preset's number from the position.
    if (parser.isSet(o.quality))
        options.quality = NamePosition(
            "--quality", value(o.quality),
            std::array<std::string_view, 4>{"normal", "high", "low", "voice"});
    options.outputFolder = value(o.output);
    options.flat = parser.isSet(o.flat);
    options.base = value(o.base);
    // isSet tells an empty folder, perhaps from an unset shell variable, from no --base at all;
    // otherwise it would silently fall back to the default base.
    if (parser.isSet(o.base) && options.base.empty())
        throw UsageError("--base needs a folder");
    if (parser.isSet(o.name)) {
        // The template is parsed as the field is built, so a malformed one is reported here,
        // before any file is touched.
        try {
            options.name.emplace(value(o.name));
            options.nameText = value(o.name);
        } catch (const std::invalid_argument& error) {
            throw UsageError(std::string("--name: ") + error.what());
        }
    }
    if (parser.isSet(o.nameSafe))
        options.nameCharacters = NameCharacters::FatNtfs;
    if (parser.isSet(o.existing))
        options.existing = static_cast<ExistingOutput>(NamePosition(
            "--existing", value(o.existing),
            std::array<std::string_view, 3>{"skip", "overwrite", "rename"}));
    options.recursive = parser.isSet(o.recursive);
    options.htoa = parser.isSet(o.htoa);
    options.deleteSource = parser.isSet(o.deleteSource);
    options.dryRun = parser.isSet(o.dryRun);
    options.verify = parser.isSet(o.verify);
    options.check = parser.isSet(o.check);
    options.tags.enabled = !parser.isSet(o.noTags);
    options.tags.id3v24 = parser.isSet(o.id3v24);
    options.tags.id3v1 = parser.isSet(o.id3v1);
    if (parser.isSet(o.multiSep))
        options.tags.multiSeparator = value(o.multiSep);
    options.tags.folderCover = parser.isSet(o.folderCover);
    // "best-effort" is position 1. Without the option the field keeps the default of CliOptions,
    // which lets other code tell no choice from "whole" if that default is unset.
    if (parser.isSet(o.tags))
        options.tagsBestEffort = NamePosition("--tags", value(o.tags),
                                              std::array<std::string_view, 2>{"whole", "best-effort"}) == 1;
    if (parser.isSet(o.replayGain))
        options.replayGain = NamePosition("--replaygain", value(o.replayGain),
                                          std::array<std::string_view, 2>{"track", "album"}) == 0
                                 ? GainChoice::Track
                                 : GainChoice::Album;
    if (parser.isSet(o.albumBy))
        options.albumBy = static_cast<AlbumBy>(
            NamePosition("--album-by", value(o.albumBy), std::array<std::string_view, 3>{"folder", "tag", "auto"}));
    options.quiet = parser.isSet(o.quiet);
    options.verbose = parser.isSet(o.verbose);
    options.json = parser.isSet(o.json);
    // Without -j the field keeps its default; a given number must lie within 1 to 256, so the cast
    // to unsigned loses nothing.
    if (parser.isSet(o.jobs)) {
        const int jobs = ParseInteger("-j", value(o.jobs));
        if (jobs < 1 || jobs > 256)
            throw UsageError("-j: " + std::to_string(jobs) + " is not within 1 to 256");
        options.jobs = static_cast<unsigned>(jobs);
    }
    options.noSplit = parser.isSet(o.noSplit);
    options.filesFrom = value(o.filesFrom);
    if (parser.isSet(o.filesFrom) && options.filesFrom.empty())
        throw UsageError("--files-from needs a file, or - for standard input");
    options.nulSeparated = parser.isSet(o.nul);
    // NUL separation only concerns the list of --files-from, so -0 without a list is refused.
    if (options.nulSeparated && options.filesFrom.empty())
        throw UsageError("-0 needs --files-from");
    if (parser.isSet(o.shard))
        options.shard = ParseShard(value(o.shard));
    for (const QString& input : parser.positionalArguments())
        options.inputs.push_back(Bytes(input));

    // Comes before the general checks so that a mirror's conflicts are named as such: with
    // --mirror -o out --base in, the message is that --mirror and --base exclude each other, not
    // that --base needs --files-from.
    ParseMirrorOptions(parser, o, options);
    if (options.cbrBitrate && options.vbrQuality)
        throw UsageError("--cbr and --vbr exclude each other");
    // A lowest rate that came from -b passes, since -b fills minBitrate only when a quality is
    // set.
    if ((options.minBitrate || options.maxBitrate) && !options.vbrQuality)
        throw UsageError("--min and --max need --vbr");
    // Compares positions in BitrateTable, which rank like the bit rates only while that table
    // ascends. Equal bounds are allowed.
    if (options.minBitrate && options.maxBitrate && *options.minBitrate > *options.maxBitrate)
        throw UsageError("--min is above --max");
    if (options.quiet && options.verbose)
        throw UsageError("-q and -v exclude each other");
    if (options.flat && options.outputFolder.empty())
        throw UsageError("--flat needs -o");
    if (!options.base.empty() && (options.filesFrom.empty() || options.outputFolder.empty()))
        throw UsageError("--base needs --files-from and -o");
    if (!options.base.empty() && options.flat)
        throw UsageError("--base and --flat exclude each other");
    // Asks the parser because albumBy holds a value even when the option was not typed.
    if (parser.isSet(o.albumBy) && options.replayGain != GainChoice::Album)
        throw UsageError("--album-by needs --replaygain album");
    // A shard sees part of an album, and its gain would claim the whole.
    if (options.replayGain == GainChoice::Album && options.shard)
        throw UsageError("--replaygain album and --shard exclude each other");
    // The message names one conflict only, the first of --dry-run, --delete-source and --existing
    // that was given.
    if (options.check && (options.dryRun || options.deleteSource || parser.isSet(o.existing)))
        throw UsageError(std::string("--check and ") +
                         (options.dryRun ? "--dry-run" : options.deleteSource ? "--delete-source" : "--existing") +
                         " exclude each other");
    if (options.name && options.outputFolder.empty())
        throw UsageError("--name needs -o");
    // --name, --flat and --base each decide the path below the output folder, so only one of them
    // can hold.
    if (options.name && (options.flat || !options.base.empty()))
        throw UsageError(std::string("--name and ") + (options.flat ? "--flat" : "--base") +
                         " exclude each other");
    if (parser.isSet(o.nameSafe) && !options.name)
        throw UsageError("--name-safe needs --name");
    // --help and --version need no input. They do not switch off the checks above, though: "--help
    // --flat" without -o is still a usage error.
    if (!options.help && !options.version && options.inputs.empty() && options.filesFrom.empty())
        throw UsageError("no FILE or FOLDER given");
    return options;
}

// The starting block when the window's stored settings are not asked for: the encoder's defaults
// with joint stereo as the mode.
TEncoderConfig CliDefaults()
{
    TEncoderConfig config = DefaultEncoderConfig();
    config.nMode = BE_MP3_MODE_JSTEREO;
    return config;
}

// Changes only what an option names; the rest stays as config brought it, be it from CliDefaults
// or from the window's settings. ParseCliOptions has refused --cbr together with --vbr, so at most
// one of the two bit rate blocks runs.
TEncoderConfig ApplyCliOptions(TEncoderConfig config, const CliOptions& options)
{
    // The same block the settings dialog would make for one item.
    if (options.mode)
        config.nMode = *ModeAt(*options.mode);
    // Position 0 ("normal") becomes preset 1 and position 3 ("voice") preset 4.
    if (options.quality)
        config.nPreset = *options.quality + 1;
    // Switches VBR and its header off explicitly, since a stored block may have them on.
    if (options.cbrBitrate) {
        config.dwBitrate = *BitrateAt(*options.cbrBitrate);
        config.bEnableVBR = ConfigFalse;
        config.bWriteVBRHeader = ConfigFalse;
    }
    if (options.vbrQuality) {
        // With VBR on, dwBitrate is the lowest rate and dwMaxBitrate the highest. "-V 2 -b 96"
        // thus gives 96 and 0; with --window-settings as well, the lowest is still 96 but the
        // stored highest stays.
        config.bEnableVBR = ConfigTrue;
        config.bWriteVBRHeader = ConfigTrue;
        config.nVBRQuality = *options.vbrQuality;
        // 0: LAME's own bound, as the lame command leaves it.
        if (options.minBitrate || !options.windowSettings)
            config.dwBitrate = options.minBitrate ? *BitrateAt(*options.minBitrate) : 0;
        if (options.maxBitrate || !options.windowSettings)
            config.dwMaxBitrate = options.maxBitrate ? *BitrateAt(*options.maxBitrate) : 0;
    }
    return config;
}

namespace {

// The bit rate the lame command picks when given none: about 11:1 of the PCM,
// rounded to the nearest rate of the output's MPEG version (128 kbit/s for
// stereo at 44.1 kHz, 64 for mono).
uint32_t LameDefaultKbps(uint32_t sampleRate, uint32_t channels)
{
    static constexpr std::array<uint32_t, 14> Mpeg1 = {32,  40,  48,  56,  64,  80,  96,
                                                       112, 128, 160, 192, 224, 256, 320};
    static constexpr std::array<uint32_t, 14> Mpeg2 = {8,  16, 24, 32,  40,  48,  56,
                                                       64, 80, 96, 112, 128, 144, 160};
    // Higher sample rates count as 48000: a stereo source at 96 kHz gives 139.3 and so 128 kbit/s,
    // the same as one at 48 kHz.
    const uint32_t rate = std::min<uint32_t>(sampleRate, 48000);
    // 16-bit PCM in bits per second, divided by 1000 for kbit/s and by 11.025 for the ratio: 44100
    // * 16 * 2 / 11025 is exactly 128.
    const double kbps = rate * 16.0 * channels / 11025.0;
    // 32 kHz is the lowest sample rate of MPEG-1. Stereo there gives 92.9 and so 96 kbit/s; at
    // 22.05 kHz it gives 64 from the second table.
    const auto& table = rate >= 32000 ? Mpeg1 : Mpeg2;
    uint32_t nearest = table.front();
    // kbps is a double, so the differences are signed and do not wrap. The strict comparison keeps
    // the lower rate when two are equally near.
    for (const uint32_t candidate : table)
        if (std::abs(candidate - kbps) < std::abs(nearest - kbps))
            nearest = candidate;
    return nearest;
}

} // namespace

// Runs per source, after ApplyCliOptions, because it reads the mode that --mode may have set.
// config.dwSampleRate has to be filled in by then; while it is 0 the bit rate is left alone.
TEncoderConfig FitToSource(TEncoderConfig config, const CliOptions& options,
                           uint32_t sourceChannels)
{
    // Stored settings are taken as they are: neither the mode nor the bit rate follows the source.
    if (options.windowSettings)
        return config;
    // Has to come before the bit rate, which depends on the mode: a mono source at 44.1 kHz gets
    // 64 kbit/s, and would get 128 if it still counted as joint stereo. A given --mode wins, even
    // for a mono source.
    if (sourceChannels == 1 && !options.mode)
        config.nMode = BE_MP3_MODE_MONO;
    if (!options.cbrBitrate && !options.vbrQuality && config.dwSampleRate)
        config.dwBitrate =
            LameDefaultKbps(config.dwSampleRate, config.nMode == BE_MP3_MODE_MONO ? 1 : 2);
    return config;
}

// The text is written by hand, apart from the tables and checks it describes: the bit rates, value
// names, ranges, defaults and the list of extras must be changed here whenever the parsing
// changes.
const char* CliUsage()
{
    // A raw string, so backslashes and quotes print as they stand and line breaks are part of the
    // output. A closing parenthesis directly followed by a double quote would end it early.
    return R"(Usage: zota-cli [options] FILE|FOLDER...
Encodes audio files into MP3 files. It reads WAV, AIFF, FLAC, Ogg (Vorbis,
Opus, FLAC), CAF, AU, W64, RF64 and libsndfile's other formats; through FFmpeg
MPEG-4 audio (.m4a .m4b: AAC, ALAC), ADTS AAC (.aac), AC-3 and E-AC-3 (.ac3
.eac3), DTS (.dts), MPEG layer II (.mp2), WavPack (.wv), Monkey's Audio (.ape),
True Audio (.tta), Musepack (.mpc), Matroska and WebM audio (.mka .webm), DSD
(.dsf .dff) and the first audio stream of a film (.mp4 .m4v .mov .mkv .avi);
and Windows Media Audio (.wma). A cue sheet (.cue), and a FLAC with its sheet
inside, gives the tracks of its image.
Settings are zota-cli's own, those of the lame command: CBR at 128 kbit/s for
stereo (64 for mono at 44.1 and 48 kHz, about 11:1 at other rates), joint
stereo, and a mono source stays mono; the options below change them. Options
take their value as the next argument, after "=" (--cbr=192) or, for one
letter, attached (-j1).

Encoding:
  -b, --cbr KBPS        constant bit rate: 8 16 24 32 40 48 56 64 80 96 112 128
                        160 192 224 256 320; -b with -V: the lowest bit rate
  -V, --vbr N           variable bit rate, quality 0 (best) to 9, within LAME's
                        own range unless -b or -B narrows it
  --min KBPS            lowest bit rate with --vbr (as -b)
  -B, --max KBPS        highest bit rate with --vbr
  -m, --mode MODE       stereo, joint or mono (s, j, m), for every source
  --quality PRESET      normal, high, low or voice
  --window-settings     start from the encoder settings the window stored
                        instead of zota-cli's own
  --no-tags             no tags (default: the source's tags and cover, ID3v2.3)
  --id3v2.4             an ID3v2.4 tag instead of ID3v2.3
  --id3v1               an ID3v1 tag at the end as well
  --multi-sep TEXT      joins the values of a field with several (artists,
                        genres, ids...) in ID3v2.3 (default "/"); ID3v2.4
                        keeps them apart
  --folder-cover        a source without pictures gets cover.jpg, folder.jpg
                        or front.* of its folder as front cover
  --replaygain WHICH    measure loudness while encoding and write ReplayGain
                        2.0 (-18 LUFS, true peak): track, or album (track and
                        album; an album's frames come once all its files are
                        done, and none when one of them failed)
  --album-by WHAT       with --replaygain album, one album is: auto (default:
                        the files sharing album artist and album tags, and a
                        file without an album tag goes by its folder), folder
                        (the files of one source folder) or tag (the files
                        sharing album artist and album tags)
  --tags MODE           whole (default: with --delete-source, a source whose
                        tags were not all carried over is kept) or best-effort
                        (the MP3 with the tags that could be carried is enough)

Where the MP3 files go:
  -o DIR                into DIR, keeping the folder structure below each
                        FOLDER argument and below the --files-from list's
                        base folder (default: next to each source)
  --flat                with -o: every MP3 straight into DIR
  --base DIR            with -o and --files-from: the list's entries keep their
                        folders relative to DIR (default: the folder that holds
                        them all); an entry outside DIR fails
  --name TEMPLATE       with -o: each MP3's path below DIR from its source's
                        tags, as '{albumartist|artist}/{album}/{track:02}
                        {title}'; fields: artist albumartist album title track
                        disc year genre, and filename (the source's name
                        without its extension), folder (its folder's name) and
                        ext; '|' gives a fallback, ':02' pads a number with
                        zeros, a field missing with its fallbacks is "Unknown",
                        and when every field is missing the MP3 takes the
                        source's own name; '/' in a tag and "." or ".." as a
                        whole name become '_'; names are cut to 255 bytes
  --name-safe           with --name: also replace what FAT and NTFS refuse:
                        \ : * ? " < > |, control characters, and a folder's
                        trailing dot or space
  --existing WHAT       when the MP3's name is taken: skip (default: the source
                        counts as skipped), overwrite (once the new MP3 is
                        complete) or rename (write "name (1).mp3", ...)
  --delete-source       delete each source once its MP3 is complete and has
                        passed the check of --verify (a cue sheet and its
                        images once every track's has)
  --verify              decode each MP3 back before it takes its name and hold
                        it against its source: no decode error, the same
                        length, channels and rate as set, the tags as written;
                        a file that fails keeps its source and gets no MP3
  --check               encode nothing: find each source's MP3 as an encode
                        with the same options would name it and check it as
                        --verify does; one line per file: ok, missing, damaged,
                        length or tags (exit status 0 only when all are ok)

What is read:
  -r                    scan folders recursively
  --htoa                a cue sheet's audio before track 1 is a track 00
  --files-from FILE     more inputs from FILE, one a line (- for standard input)
  -0                    with --files-from: the inputs end in NUL, not newline
  --shard K/N           only the part K of N (0 <= K < N): N runs given the same
                        inputs encode disjoint parts that together cover them

Keeping a copy of a library in step:
  --mirror              keep DIR (-o) an MP3 copy of the FOLDERs, with names as
                        an encode gives them (-o's structure, --flat or
                        --name); its state is DIR/.zota/mirror.db. A new
                        source is encoded; a changed audio or new settings
                        re-encoded; changed tags rewrite the MP3's tag (its
                        audio untouched); a new --name result moves it; an
                        unchanged source costs a look at its size and time.
                        Files the mirror did not make are never replaced
  --prune               with --mirror: remove the MP3s and extras it made of
                        sources that are gone, unless changed since (those
                        are kept and listed); without it they are listed
  --keep-settings       with --mirror: MP3s made with other encoder settings
                        stay as they are
  --lossy WHAT          with --mirror, for MP3 sources: copy (default), encode
                        or skip
  --extras GLOBS        with --mirror: the files copied beside the MP3s, by
                        name, case ignored (default: cover.jpg,cover.png,
                        folder.jpg,folder.png,front.jpg,front.png,*.lrc)

Running and reporting:
  -j N                  encode up to N files at once (default: one per core)
  --no-split            never split a long file across the free threads
  --dry-run             list what would be encoded, where, with which settings
                        and tags; encode nothing (with --json: a JSON line per
                        file and a summary)
  --json                one JSON object a line per file, and a summary object
                        at the end, on standard output; nothing else there
  -q                    print errors and warnings only
  -v                    also list skipped and passed-over files and unreadable
                        input
  --version             show the version
  -h, --help            show this text

A shard keeps a source when the 64-bit FNV-1a hash of its path, as given or
found below a FOLDER argument with "." and ".." steps and doubled slashes
removed, leaves K as remainder of a division by N.

Ctrl+C, SIGTERM, SIGHUP and a closed standard output stop the running files
(they leave no MP3) and start no new one. Names and tags in text output show
control characters and bytes that are not UTF-8 as \xHH.

Exit status: 0 when every file was encoded or skipped (with --check: every MP3
is ok), 1 when some failed, were
stopped or could not be read, or no audio was found, 2 for a usage error; after
a stop, 128 + the signal: 129 after SIGHUP, 130 after Ctrl+C (SIGINT), 141 when
standard output was closed (SIGPIPE), 143 after SIGTERM.
)";
}
