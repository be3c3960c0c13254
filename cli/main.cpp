// zota-cli: the encoder without a window, for terminals and scripts.
#include "BatchRunner.h"
#include "CliOptions.h"
#include "Debug.h"
#include "EncodeFile.h"
#include "EncoderConfig.h"
#include "Settings.h"
#include "SourceScan.h"
#include "WaveFormat.h"
#include "asfread.h"
#include "utils.h"
#include "wmaexmain.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<bool> interrupted{false};

void OnInterrupt(int)
{
    interrupted = true;
}

// Sample rate and PCM rate of a source, as the window's job list learns them.
void DescribeSource(BatchItem& item)
{
    uint32_t rate = 0;
    uint32_t channels = 0;
    if (IsWmaPath(item.source)) {
        if (AsfreadAvailable()) {
            try {
                TSourceInfo info{};
                GetWmaSourceInfo(item.source, info);
                rate = info.nSamplesPerSec;
                channels = info.nChannels;
            } catch (const std::exception&) {
                // Reported when the file's turn comes.
            }
        }
    } else {
        TSourceInfo info{};
        ProbeSourceFile(item.source, info);
        rate = info.nSamplesPerSec;
        channels = info.nChannels;
    }
    item.config.dwSampleRate = rate ? rate : 44100;
    item.pcmBytesPerSecond = rate * channels * 2;
}

// The window's start-up defaults: the built-in block with the stored values over it.
TEncoderConfig StoredDefaults()
{
    TEncoderConfig config = DefaultEncoderConfig();
    try {
        if (const auto settings = Settings::Open(Settings::Access::Read)) {
            StoredEncoderSettings stored;
            settings->ReadEncoderSettings(stored, config.bEnableVBR != 0);
            ApplyStoredSettings(config, stored);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zota-cli: stored settings ignored: %s\n", e.what());
        return DefaultEncoderConfig();
    }
    return config;
}

int Run(const CliOptions& options)
{
    const TEncoderConfig defaults = ApplyCliOptions(StoredDefaults(), options);
    const bool wma = AsfreadAvailable();
    const ScanResult scan = ScanSources(options.inputs, options.recursive, wma);
    for (const std::string& error : scan.errors)
        std::fprintf(stderr, "zota-cli: %s\n", error.c_str());

    std::vector<BatchItem> items;
    std::vector<std::string> outputs;
    for (const std::string& source : scan.sources) {
        BatchItem item{source, ResultPathFor(source, options.outputFolder), defaults, 0, {}, options.tags};
        DescribeSource(item);
        outputs.push_back(item.output);
        items.push_back(std::move(item));
    }
    const std::vector<OutputPlan> plans = PlanOutputs(scan.sources, outputs);
    size_t clashes = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].plan = plans[i];
        clashes += plans[i].clash.empty() ? 0 : 1;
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
        return scan.errors.empty() && clashes == 0 ? 0 : 1;
    }

    BatchSettings settings;
    settings.jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    settings.deleteSource = options.deleteSource;
    settings.quiet = options.quiet;
    settings.terminal = ::isatty(STDOUT_FILENO) == 1;

    const BatchSummary summary = RunBatch(items, settings, interrupted);
    const size_t failed = summary.failed + scan.errors.size();
    if (!options.quiet || failed)
        std::fprintf(failed ? stderr : stdout, "%zu encoded, %zu failed%s\n", summary.encoded,
                     failed,
                     summary.stopped ? (", " + std::to_string(summary.stopped) + " stopped").c_str()
                                     : "");
    return failed || summary.stopped ? 1 : 0;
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
