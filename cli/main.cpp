// zota-cli: the encoder without a window, for terminals and scripts.
#include "BatchRunner.h"
#include "CliOptions.h"
#include "InputList.h"
#include "JsonReport.h"
#include "OutputLayout.h"
#include "Debug.h"
#include "EncodeFile.h"
#include "EncoderConfig.h"
#include "Settings.h"
#include "SourceFacts.h"
#include "SourceScan.h"
#include "ThreadBudget.h"
#include "encoder/asfread.h"
#include "utils.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> interrupted{false};

void OnInterrupt(int)
{
    interrupted = true;
}

// Sample rate and PCM rate of a source, as the window's job list learns them.
// A source that cannot be described is reported when its turn comes.
void DescribeItem(BatchItem& item)
{
    SourceFacts facts;
    try {
        facts = DescribeSource(item.source, AsfreadAvailable()).facts.value_or(SourceFacts{});
    } catch (const std::exception&) {
    }
    item.config.dwSampleRate = facts.sampleRate ? facts.sampleRate : 44100;
    item.pcmBytesPerSecond = facts.sampleRate * facts.channels * 2;
    item.channels = facts.channels;
}

// The window's start-up defaults: the built-in block with the stored values over it.
TEncoderConfig StoredDefaults()
{
    TEncoderConfig config = DefaultEncoderConfig();
    if (const auto settings = Settings::Open(Settings::Access::Read)) {
        StoredEncoderSettings stored;
        // A value that cannot be read keeps its default alone.
        for (const QString& name : settings->ReadEncoderSettings(stored, config.bEnableVBR != 0))
            std::fprintf(stderr, "zota-cli: stored setting ignored: %s\n", qPrintable(name));
        ApplyStoredSettings(config, stored);
    }
    return config;
}

struct Skipped {
    std::string source;
    std::string output;
};

// A regular file, or a link to one, has the name: a finished MP3 to keep. An
// output that is its own source is an error the encode reports instead.
bool HoldsFinishedMp3(const std::string& output, const std::string& source)
{
    struct stat status {};
    std::error_code ec;
    return ::stat(output.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           !std::filesystem::equivalent(output, source, ec);
}

// Prints one line to a stream and at once: lines from the run's threads and
// from here must not interleave.
void Say(std::FILE* stream, const std::string& line)
{
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
}

std::string SummaryText(const RunCounts& counts, bool verbose)
{
    std::string text = std::to_string(counts.encoded) + " encoded, " +
                       std::to_string(counts.failed) + " failed";
    if (counts.stopped)
        text += ", " + std::to_string(counts.stopped) + " stopped";
    if (counts.skipped)
        text += ", " + std::to_string(counts.skipped) + " skipped (MP3 already there)";
    if (counts.unreadable)
        text += ", " + std::to_string(counts.unreadable) + " unreadable" +
                (verbose ? "" : " (-v lists them)");
    return text;
}

// A JSON line for an input that was not encoded.
std::string InputLine(const std::string& source, const char* verdict, const std::string& reason)
{
    FileReport report;
    report.source = source;
    report.verdict = verdict;
    report.reason = reason;
    return JsonFileLine(report);
}

std::string SkippedLine(const Skipped& skip, const TEncoderConfig& settings)
{
    FileReport report;
    report.source = skip.source;
    report.output = skip.output;
    report.verdict = "skipped";
    report.reason = skip.output + " exists";
    report.inputBytes = FileBytes(skip.source);
    report.outputBytes = FileBytes(skip.output);
    report.settings = &settings;
    return JsonFileLine(report);
}

int Run(const CliOptions& options)
{
    const auto started = std::chrono::steady_clock::now();
    const TEncoderConfig defaults = ApplyCliOptions(StoredDefaults(), options);
    const bool wma = AsfreadAvailable();

    std::vector<std::string> inputs = options.inputs;
    if (!options.filesFrom.empty()) {
        std::vector<std::string> listed = ReadInputList(options.filesFrom, options.nulSeparated);
        inputs.insert(inputs.end(), std::make_move_iterator(listed.begin()),
                      std::make_move_iterator(listed.end()));
    }
    SourceFilter wanted;
    if (options.shard)
        wanted = [shard = *options.shard](const std::string& path) { return InShard(path, shard); };
    const ScanResult scan = ScanSources(inputs, options.recursive, wma, wanted);
    const size_t otherShards = scan.passedOver; // inputs left to the other shards

    for (const std::string& error : scan.errors) {
        Say(stderr, "zota-cli: " + error);
        if (options.json)
            Say(stdout, InputLine(error.substr(0, error.find(": ")), "failed", error));
    }
    for (const std::string& path : scan.unreadable) {
        if (options.verbose)
            Say(stderr, "zota-cli: cannot read " + path);
        if (options.json)
            Say(stdout, InputLine(path.substr(0, path.rfind(": ")), "unreadable", path));
    }

    std::vector<BatchItem> items;
    std::vector<Skipped> skipped;
    std::vector<std::string> renameFailures;
    std::set<std::string> planned;
    for (const ScannedSource& source : scan.sources) {
        std::string output = OutputPathFor(source, options.outputFolder, options.flat);
        if (options.existing == ExistingOutput::Skip && HoldsFinishedMp3(output, source.path)) {
            skipped.push_back({source.path, output});
            continue;
        }
        if (options.existing == ExistingOutput::Rename && (planned.count(output) || NameTaken(output))) {
            std::string free = FreeOutputName(output, planned);
            if (free.empty()) {
                renameFailures.push_back(source.path + ": no free name beside " + output);
                continue;
            }
            output = std::move(free);
        }
        planned.insert(output);
        BatchItem item;
        item.source = source.path;
        item.output = output;
        item.config = defaults;
        item.tags = options.tags;
        item.replaceExisting = options.existing == ExistingOutput::Overwrite;
        if (!options.outputFolder.empty() && !options.flat && !source.relativeFolder.empty())
            item.folderBase = options.outputFolder;
        if (!options.dryRun)
            DescribeItem(item);
        items.push_back(std::move(item));
    }
    std::vector<std::string> sources, outputs;
    for (const BatchItem& item : items) {
        sources.push_back(item.source);
        outputs.push_back(item.output);
    }
    const std::vector<OutputPlan> plans = PlanOutputs(sources, outputs);
    size_t clashes = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].plan = plans[i];
        clashes += plans[i].clash.empty() ? 0 : 1;
    }

    for (const std::string& error : renameFailures) {
        Say(stderr, "zota-cli: " + error);
        if (options.json)
            Say(stdout, InputLine(error.substr(0, error.find(": ")), "failed", error));
    }
    for (const Skipped& skip : skipped) {
        if (options.dryRun || options.verbose)
            Say(stdout, "skipped " + skip.source + ": " + skip.output + " exists");
        if (options.json)
            Say(stdout, SkippedLine(skip, defaults));
    }

    // A shard that the hash left empty found audio all the same: nothing to do.
    const bool nothingFound = items.empty() && skipped.empty() && scan.errors.empty() &&
                              scan.unreadable.empty() && otherShards == 0;
    if (items.empty() && skipped.empty() && otherShards > 0 && !options.quiet)
        Say(stderr, "zota-cli: none of the " + std::to_string(otherShards) +
                        " files found falls in this shard");
    if (nothingFound) {
        std::string message = "zota-cli: no audio found";
        for (const std::string& folder : scan.foldersWithSubfolders)
            message += "; " + folder + " has subfolders: add -r to scan them";
        Say(stderr, message);
    }

    if (options.dryRun) {
        for (const BatchItem& item : items) {
            std::printf("%s -> %s\n", item.source.c_str(), item.output.c_str());
            if (!item.plan.clash.empty())
                std::printf("  clash: %s\n", item.plan.clash.c_str());
            if (item.tags.enabled)
                for (const std::string& line : DescribeTags(ReadSourceTags(item.source)))
                    std::printf("  %s\n", line.c_str());
        }
        const bool unreadable = !scan.unreadable.empty();
        return scan.errors.empty() && renameFailures.empty() && clashes == 0 && !unreadable &&
                       !nothingFound
                   ? 0
                   : 1;
    }

    BatchSettings settings;
    settings.jobs = options.jobs ? options.jobs : ThreadBudget::Cores();
    settings.split = !options.noSplit && Settings::SplitEncodeOn();
    settings.deleteSource = options.deleteSource;
    settings.quiet = options.quiet;
    settings.json = options.json;
    settings.terminal = !options.json && ::isatty(STDOUT_FILENO) == 1;

    const BatchSummary summary = RunBatch(items, settings, interrupted);
    RunCounts counts;
    counts.encoded = summary.encoded;
    counts.failed = summary.failed + scan.errors.size() + renameFailures.size();
    counts.stopped = summary.stopped;
    counts.skipped = skipped.size();
    counts.unreadable = scan.unreadable.size();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const bool trouble = counts.failed || counts.unreadable;
    if (options.json)
        Say(stdout, JsonSummaryLine(counts, seconds));
    else if (!options.quiet || trouble)
        Say(trouble ? stderr : stdout, SummaryText(counts, options.verbose));
    return trouble || counts.stopped || nothingFound ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    CliOptions options;
    try {
        options = ParseCliOptions(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zota-cli: %s\nTry 'zota-cli --help'.\n", e.what());
        return 2;
    }
    if (options.help) {
        std::fputs(CliUsage(), stdout);
        return 0;
    }
    ProgramVersion = BuildVersionString();
    if (options.version) {
        std::printf("zota-cli %s\n", ProgramVersion.c_str());
        return 0;
    }

    SetLogDirectory(Settings::InstallDirectory().toStdString());
    const AsfreadBinding wmaLibrary; // loaded for the whole run, freed at the end

    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    try {
        return Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zota-cli: %s\n", e.what());
        return 1;
    }
}
