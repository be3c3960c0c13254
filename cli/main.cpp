// zota-cli: the encoder without a window, for terminals and scripts.
#include "BatchRunner.h"
#include "CheckRun.h"
#include "CliOptions.h"
#include "DryRun.h"
#include "InputList.h"
#include "JsonReport.h"
#include "LineOutput.h"
#include "ListLayout.h"
#include "MirrorRun.h"
#include "OutputLayout.h"
#include "PrintableText.h"
#include "RunPlan.h"
#include "StopRequest.h"
#include "TerminalText.h"
#include "support/Debug.h"
#include "encoder/run/EncodeFile.h"
#include "encoder/EncoderConfig.h"
#include "support/Settings.h"
#include "encoder/source/SourceFacts.h"
#include "SourceScan.h"
#include "encoder/run/SheetDeletion.h"
#include "encoder/run/ThreadBudget.h"
#include "encoder/wma/asfread.h"
#include "support/utils.h"

#include <QCoreApplication>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sample rate and PCM rate of a source, as the window's job list learns them.
// A source that cannot be described is reported when its turn comes.
BatchItem ItemOf(const PlannedFile& file, const CliOptions& options)
{
    // The PCM rate below uses the source's own rate, not the 44100 fallback: 44100 Hz stereo gives
    // 44100 * 2 * 2 = 176400 bytes per second, while a rate of 0 gives 0. FitToSource comes last
    // because it works on the config with the sample rate already set.
    BatchItem item;
    // Copies only the PlannedFile part. The remaining members are filled below, and folderBase
    // later by Run.
    static_cast<PlannedFile&>(item) = file;
    const SourceFacts facts = file.description.facts.value_or(SourceFacts{});
    item.config.dwSampleRate = facts.sampleRate ? facts.sampleRate : 44100;
    item.pcmBytesPerSecond = facts.sampleRate * facts.channels * 2;
    item.channels = facts.channels;
    item.pcmBytes = facts.pcmBytes;
    item.config = FitToSource(item.config, options, item.channels);
    return item;
}

// The window's start-up defaults: the built-in block with the stored values
// over it; only with --window-settings.
TEncoderConfig StoredDefaults()
{
    TEncoderConfig config = DefaultEncoderConfig();
    // When the settings cannot be opened, the built-in block is returned unchanged.
    if (const auto settings = Settings::Open(Settings::Access::Read)) {
        StoredEncoderSettings stored;
        // A value that cannot be read keeps its default alone.
        for (const QString& name : settings->ReadEncoderSettings(stored, config.bEnableVBR != 0))
            std::fprintf(stderr, "zota-cli: stored setting ignored: %s\n", qPrintable(name));
        ApplyStoredSettings(config, stored);
    }
    return config;
}

// The counts, and with something encoded the batch's figures:
// "3 encoded, 0 failed; 12:31 of audio in 0:42 (17.9x real time), 11.5 MB written".
std::string SummaryText(const RunCounts& counts, bool verbose, const BatchSummary& batch,
                        std::chrono::nanoseconds elapsed)
{
    // The encoded and failed counts are always present, even as 0; each later part appears only
    // when its count is not 0.
    std::string text = std::to_string(counts.encoded) + " encoded, " +
                       std::to_string(counts.failed) + " failed";
    if (counts.stopped)
        text += ", " + std::to_string(counts.stopped) + " stopped";
    if (counts.skipped)
        text += ", " + std::to_string(counts.skipped) + " skipped (MP3 already there)";
    if (counts.unreadable)
        text += ", " + std::to_string(counts.unreadable) + " unreadable" +
                (verbose ? "" : " (-v lists them)");
    if (counts.warnings)
        text += ", " + std::to_string(counts.warnings) + " with warnings";
    if (counts.verified)
        text += ", " + std::to_string(counts.verified) + " verified";
    if (counts.encoded)
        text += "; " + ClosingFigures(batch.audioSeconds, elapsed, batch.bytesWritten);
    return text;
}

// A JSON line for an input that was not encoded.
std::string InputLine(const InputProblem& problem, const char* verdict)
{
    FileReport report;
    report.source = problem.source;
    report.verdict = verdict;
    report.reason = problem.message;
    return JsonFileLine(report);
}

std::string SkippedLine(const SkippedSource& skip, const TEncoderConfig& settings)
{
    FileReport report;
    report.source = skip.source;
    report.output = skip.output;
    report.verdict = "skipped";
    report.reason = skip.output + " exists";
    report.inputBytes = FileBytes(skip.source);
    report.outputBytes = FileBytes(skip.output);
    // Borrowed, not copied: the caller's settings have to live until JsonFileLine has built the
    // text.
    report.settings = &settings;
    return JsonFileLine(report);
}

// The folder that a list's entries keep their folders below under -o; ""
// when they go straight into it (or beside their sources).
std::string ListBase(const CliOptions& options, const std::vector<std::string>& listed)
{
    if (listed.empty() || options.outputFolder.empty() || options.flat)
        return {};
    // A base given by the user wins over the folder computed from the list.
    return options.base.empty() ? CommonFolder(listed) : AbsoluteLexical(options.base);
}

// After a stop by a signal or by a standard output nobody reads, the shell's
// 128 + signal, so that a loop around zota-cli ends at the first Ctrl+C;
// otherwise status.
int StatusAfterStop(const StopRequest& stop, int status)
{
    // SIGINT is 2, so a run ended by Ctrl+C returns 130, whatever status the caller passed. A
    // reason of 0 or below leaves status as it is.
    const int reason = stop.Reason();
    return reason > 0 ? 128 + reason : status;
}

// Carries out one command: merges the inputs, scans them, gives each source its output, reports
// what cannot be encoded, and then lists, checks or encodes the plan. Returns 0 or 1, or the
// signal's status after a stop. Problems with single inputs are collected in the plan, so one bad
// input does not end the run.
int Run(const CliOptions& options, const StopRequest& stop, RunOutput& output,
        const MonotonicClock& clock)
{
    // Taken before the scan, so the elapsed time in the summary covers scanning and planning as
    // well as encoding.
    const auto started = clock();
    const TEncoderConfig defaults =
        ApplyCliOptions(options.windowSettings ? StoredDefaults() : CliDefaults(), options);
    // A mirror run leaves here and uses none of the planning below. It gets ItemOf as a callback,
    // so its files are described and fitted in the same way.
    if (options.mirror)
        return StatusAfterStop(
            stop, RunMirror(options, defaults, [&](const PlannedFile& file) { return ItemOf(file, options); },
                            stop, output, clock));

    std::vector<std::string> inputs = options.inputs;
    // Marks where the list's entries begin: with two inputs on the command line, source.input is 0
    // or 1 for those and 2 or more for listed ones. The listed inputs must therefore be appended
    // after the others.
    const size_t firstListed = inputs.size();
    std::string base;
    if (!options.filesFrom.empty()) {
        std::vector<std::string> listed = ReadInputList(options.filesFrom, options.nulSeparated);
        // From the whole list, so every shard lays out the same tree.
        base = ListBase(options, listed);
        // The strings are moved out, so listed must not be read after this; ListBase has already
        // had its look.
        inputs.insert(inputs.end(), std::make_move_iterator(listed.begin()),
                      std::make_move_iterator(listed.end()));
    }
    // Stays empty without a shard, and is then passed to the scan as it is.
    SourceFilter wanted;
    if (options.shard)
        wanted = [shard = *options.shard](const std::string& path) { return InShard(path, shard); };
    const ScanResult scan = ScanSources(inputs, options.recursive, wanted, options.htoa);
    const size_t otherShards = scan.passedOver; // inputs left to the other shards

    RunPlan plan;
    // Scan errors open the list of failures; the naming loop below adds its own to it.
    plan.failed = scan.errors;
    plan.unreadable = scan.unreadable;

    // The run's options, set once for every file.
    EncodeJob runTemplate;
    runTemplate.tags = options.tags;
    runTemplate.replaceExisting = options.existing == ExistingOutput::Overwrite;
    runTemplate.deleteSource = options.deleteSource;
    runTemplate.tagsBestEffort = options.tagsBestEffort;
    runTemplate.replayGain = options.replayGain != GainChoice::None;
    // Deleting sources turns verification on, even when it was not asked for.
    runTemplate.verify = options.verify || options.deleteSource;
    BatchPlan batch(runTemplate);
    // Entry i belongs to batch.Files()[i]. Each push_back here must go with one batch.Add, so a
    // source that is dropped has to leave the loop before both.
    std::vector<std::string> folderBases; // by file of the batch
    // One object for the whole loop, handed to every PlaceOutput call; declared inside the loop it
    // would start empty for each source.
    PlannedNames planned;
    // A copy, because relativeFolder may be replaced below while the scan result stays constant.
    for (ScannedSource source : scan.sources) {
        // Only sources that came from the list are laid out below its base; command line inputs
        // keep the relative folder the scan gave them.
        if (!base.empty() && source.input >= firstListed) {
            const std::optional<std::string> folder = FolderBelow(source.path, base);
            if (!folder) {
                plan.failed.push_back({source.path, source.path + ": not below the list's base folder " +
                                                        base + " (--base): not encoded"});
                continue;
            }
            source.relativeFolder = *folder;
        }
        // A name pattern replaces the usual path rule. Only then are the source's tags read, as
        // the pattern needs them.
        std::string output =
            options.name ? (std::filesystem::path(options.outputFolder) /
                            options.name->PathFor(ReadSourceTags(source.path), options.nameCharacters, source.path))
                               .string()
                         : OutputPathFor(source, options.outputFolder, options.flat);
        // A check looks at the MP3 that is there.
        const ExistingOutput how =
            options.check && options.existing == ExistingOutput::Skip ? ExistingOutput::Overwrite : options.existing;
        PlacedOutput placed = PlaceOutput(how, source.path, std::move(output), planned);
        // A skipped source is no failure: it is counted and listed, and does not by itself change
        // the exit status.
        if (placed.kind == PlacedOutput::Kind::Skip) {
            plan.skipped.push_back({source.path, std::move(placed.output)});
            continue;
        }
        if (placed.kind == PlacedOutput::Kind::NoFreeName) {
            plan.failed.push_back({source.path, source.path + ": no free name beside " + placed.output});
            continue;
        }
        output = std::move(placed.output);
        // The output folder is recorded only when folders may arise below it. With an output
        // folder "out" and the relative folder "a/b" it is "out"; with a flat layout, or without
        // an output folder, it is empty.
        const bool belowBase = !options.outputFolder.empty() && !options.flat &&
                               (options.name || !source.relativeFolder.empty());
        folderBases.push_back(belowBase ? options.outputFolder : std::string());
        // Every file starts from the same defaults; ItemOf fits them to the individual source
        // afterwards.
        batch.Add(source.path, std::move(output), defaults);
    }
    // Has to follow the last Add and precede the reads of Template, Files and Clashes below.
    batch.PlanOutputs();
    plan.job = batch.Template();
    // Relies on the batch keeping its files in the order they were added, since folderBases is
    // matched by index.
    for (size_t i = 0; i < batch.Files().size(); ++i) {
        BatchItem item = ItemOf(batch.Files()[i], options);
        item.folderBase = folderBases[i];
        plan.items.push_back(std::move(item));
    }
    plan.clashes = batch.Clashes();

    const bool listJson = options.json && !options.dryRun; // a dry run lists them as plans
    for (const InputProblem& problem : plan.failed) {
        // The log gets the message as it is, the terminal gets it through Printable, because file
        // names may hold characters unfit for display.
        LogFailure("zota-cli: " + problem.message);
        output.Err("zota-cli: " + Printable(problem.message));
        if (listJson)
            output.Out(InputLine(problem, "failed"));
    }
    // Without -v these show up on the error stream only as a count in the summary; the JSON
    // listing names them either way.
    for (const InputProblem& problem : plan.unreadable) {
        if (options.verbose)
            output.Err("zota-cli: cannot read " + Printable(problem.message));
        if (listJson)
            output.Out(InputLine(problem, "unreadable"));
    }
    // Plain text on standard output would break up the JSON lines, hence not with --json.
    if (options.verbose && !options.json)
        for (const std::string& file : scan.notSources)
            output.Out("passed over " + Printable(file));
    if (!options.dryRun)
        for (const SkippedSource& skip : plan.skipped) {
            if (options.json)
                output.Out(SkippedLine(skip, defaults));
            else if (options.verbose)
                output.Out("skipped " + Printable(skip.source) + ": " + Printable(skip.output) +
                           " exists");
        }

    // A shard that the hash left empty found audio all the same: nothing to do.
    const bool nothingFound = plan.items.empty() && plan.skipped.empty() && scan.errors.empty() &&
                              scan.unreadable.empty() && otherShards == 0;
    // Tells an empty shard apart from a scan that found nothing; it is only a notice and leaves
    // the status at 0.
    if (plan.items.empty() && plan.skipped.empty() && otherShards > 0 && !options.quiet)
        output.Err("zota-cli: none of the " + std::to_string(otherShards) +
                   " files found falls in this shard");
    if (nothingFound) {
        std::string message = "zota-cli: no audio found";
        // Names each folder whose subfolders were not entered, the likely reason for an empty
        // result.
        for (const std::string& folder : scan.foldersWithSubfolders)
            message += "; " + Printable(folder) + " has subfolders: add -r to scan them";
        output.Err(message);
    }

    if (options.dryRun) {
        PrintDryRun(plan, options.json, output);
        // Clashing outputs make a dry run return 1; the check and the encoding run do not look at
        // that count for their status.
        const bool clean = plan.failed.empty() && plan.clashes == 0 && plan.unreadable.empty() &&
                           !nothingFound;
        return StatusAfterStop(stop, clean ? 0 : 1);
    }

    // 0 stands for no choice and becomes the number of cores.
    const unsigned jobs = options.jobs ? options.jobs : ThreadBudget::Cores();
    if (options.check) {
        const bool ok = RunCheck(plan.items, options, jobs, stop, output);
        const bool clean = ok && plan.failed.empty() && plan.unreadable.empty() && !nothingFound;
        return StatusAfterStop(stop, clean ? 0 : 1);
    }

    BatchSettings settings;
    settings.jobs = jobs;
    // Splitting needs both: no --no-split on the command line and the stored setting switched on.
    settings.split = !options.noSplit && Settings::SplitEncodeOn();
    settings.job = plan.job;
    // Every file of the plan, the skipped and failed ones too: an album with
    // one of them is not measured whole and gets no album frames.
    std::optional<AlbumFrames> albums;
    // The items' keys come first, so keys[i] belongs to outputs[i]; the skipped and failed ones
    // follow without an output. Three items, one skipped and one failed source give five keys and
    // three outputs.
    if (options.replayGain == GainChoice::Album) {
        std::vector<std::string> keys, outputs;
        for (const BatchItem& item : plan.items) {
            keys.push_back(AlbumKey(options.albumBy, item.source));
            outputs.push_back(item.output);
        }
        for (const SkippedSource& skip : plan.skipped)
            keys.push_back(AlbumKey(options.albumBy, skip.source));
        for (const InputProblem& problem : plan.failed)
            keys.push_back(AlbumKey(options.albumBy, problem.source));
        albums.emplace(keys, std::move(outputs), options.tags.enabled, [&stop] { return stop.Requested(); });
        // Points into the optional above, which must stay alive and unchanged until RunBatch
        // returns. The same holds for settings.sheets.
        settings.albums = &*albums;
    }
    for (const SkippedSource& skip : plan.skipped)
        settings.keptOutputs.push_back(skip.output);
    std::optional<SheetDeletion> sheets;
    if (options.deleteSource && !scan.sheets.empty()) {
        sheets.emplace(scan.sheets);
        settings.sheets = &*sheets;
    }
    settings.quiet = options.quiet;
    settings.json = options.json;
    // Counts as a terminal only when standard output really is one and no JSON is written to it.
    settings.terminal = !options.json && ::isatty(STDOUT_FILENO) == 1;
    settings.clock = clock;

    const BatchSummary summary = RunBatch(plan.items, settings, stop, output);
    // Takes just the counters out of the batch's summary; the plan's own numbers are put in next.
    RunCounts counts = summary;
    // Added, because the batch has failures of its own: two there and one source outside the base
    // make three. The skipped and unreadable counts are assigned, since they come from the plan
    // alone.
    counts.failed += plan.failed.size();
    counts.skipped = plan.skipped.size();
    counts.unreadable = plan.unreadable.size();
    // The clock is passed in by the caller; a negative difference is raised to zero so the figures
    // never show negative time.
    const auto elapsed = std::max(clock() - started, std::chrono::steady_clock::duration::zero());
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // Trouble sends the text summary to the error stream even with --quiet. Stopped files alone do
    // not count as trouble here, yet they still make the status 1 below.
    const bool trouble = counts.failed || counts.unreadable;
    if (options.json)
        output.Out(JsonSummaryLine(counts, seconds));
    else if (trouble)
        output.Err(SummaryText(counts, options.verbose, summary, elapsed));
    else if (!options.quiet)
        output.Out(SummaryText(counts, options.verbose, summary, elapsed));
    return StatusAfterStop(stop, trouble || counts.stopped || nothingFound ? 1 : 0);
}

} // namespace

// Sets up in a fixed order: Qt, the message locale, the options, the version, the log directory,
// the stop signals, then Run. Returns 2 for a usage error and 1 for an exception that escapes Run.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Qt took the user's locale; system error texts stay English, as every
    // other message of zota-cli.
    std::setlocale(LC_MESSAGES, "C");
    std::vector<std::string> args(argv + 1, argv + argc);
    CliOptions options;
    try {
        options = ParseCliOptions(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zota-cli: %s\nTry 'zota-cli --help'.\n", e.what());
        return 2;
    }
    // Help and version answer before the log directory and signal handling are set up.
    if (options.help) {
        std::fputs(CliUsage(), stdout);
        return 0;
    }
    ProgramVersion = BuildVersionString();
    if (options.version) {
        std::printf("zota-cli %s\n", ProgramVersion.c_str());
        return 0;
    }

    // Set before Run, whose first failures already go to the log.
    SetLogDirectory(Settings::InstallDirectory().toStdString());
    const AsfreadBinding wmaLibrary; // loaded on the first WMA file, freed at the end

    // Declared before everything that refers to it, so it outlives the output and the whole run.
    StopRequest stop;
    RouteStopSignals(stop);
    RunOutput output(stop);
    try {
        return Run(options, stop, output, SteadyClock());
    } catch (const std::exception& e) {
        output.Err("zota-cli: " + Printable(RaisedInWords(e)));
        return 1;
    }
}
