#include "CliOptions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace {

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

int BitratePosition(const std::string& option, const std::string& value)
{
    const int kbps = ParseInteger(option, value);
    const auto it = std::find(BitrateTable.begin(), BitrateTable.end(), static_cast<uint32_t>(kbps));
    if (kbps <= 0 || it == BitrateTable.end())
        throw UsageError(option + ": " + value + " kbit/s is not one of " + BitrateList());
    return static_cast<int>(it - BitrateTable.begin());
}

template <size_t N>
int NamePosition(const std::string& option, const std::string& value,
                 const std::array<std::string_view, N>& names)
{
    for (size_t i = 0; i < N; ++i)
        if (value == names[i])
            return static_cast<int>(i);
    std::string list;
    for (const auto name : names)
        list += (list.empty() ? "" : "|") + std::string(name);
    throw UsageError(option + ": '" + value + "' is not one of " + list);
}

} // namespace

CliOptions ParseCliOptions(const std::vector<std::string>& args)
{
    CliOptions options;
    bool onlyFiles = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError(arg + " needs a value");
            return args[++i];
        };
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            options.inputs.push_back(arg);
        } else if (arg == "--") {
            onlyFiles = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--cbr") {
            options.cbrBitrate = BitratePosition(arg, value());
        } else if (arg == "--vbr") {
            const int q = ParseInteger(arg, value());
            if (q < 0 || q > VBRQualityMax)
                throw UsageError("--vbr: quality " + std::to_string(q) + " is not within 0 (best) to 9");
            options.vbrQuality = q;
        } else if (arg == "--min") {
            options.minBitrate = BitratePosition(arg, value());
        } else if (arg == "--max") {
            options.maxBitrate = BitratePosition(arg, value());
        } else if (arg == "--mode") {
            options.mode = NamePosition(arg, value(), std::array<std::string_view, 3>{"stereo", "joint", "mono"});
        } else if (arg == "--quality") {
            options.quality = NamePosition(
                arg, value(), std::array<std::string_view, 4>{"normal", "high", "low", "voice"});
        } else if (arg == "-o") {
            options.outputFolder = value();
        } else if (arg == "-r") {
            options.recursive = true;
        } else if (arg == "--delete-source") {
            options.deleteSource = true;
        } else if (arg == "--dry-run") {
            options.dryRun = true;
        } else if (arg == "--no-tags") {
            options.tags.enabled = false;
        } else if (arg == "--id3v2.4") {
            options.tags.id3v24 = true;
        } else if (arg == "--id3v1") {
            options.tags.id3v1 = true;
        } else if (arg == "-q") {
            options.quiet = true;
        } else if (arg == "-j") {
            const int jobs = ParseInteger(arg, value());
            if (jobs < 1 || jobs > 256)
                throw UsageError("-j: " + std::to_string(jobs) + " is not within 1 to 256");
            options.jobs = static_cast<unsigned>(jobs);
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
    if (options.cbrBitrate && options.vbrQuality)
        throw UsageError("--cbr and --vbr exclude each other");
    if ((options.minBitrate || options.maxBitrate) && !options.vbrQuality)
        throw UsageError("--min and --max need --vbr");
    if (options.minBitrate && options.maxBitrate && *options.minBitrate > *options.maxBitrate)
        throw UsageError("--min is above --max");
    if (!options.help && options.inputs.empty())
        throw UsageError("no FILE or FOLDER given");
    return options;
}

TEncoderConfig ApplyCliOptions(TEncoderConfig config, const CliOptions& options)
{
    // The same block the settings dialog would make for one item.
    if (options.mode)
        config.nMode = *ModeAt(*options.mode);
    if (options.quality)
        config.nPreset = *options.quality + 1;
    if (options.cbrBitrate) {
        config.dwBitrate = *BitrateAt(*options.cbrBitrate);
        config.bEnableVBR = ConfigFalse;
        config.bWriteVBRHeader = ConfigFalse;
    }
    if (options.vbrQuality) {
        config.bEnableVBR = ConfigTrue;
        config.bWriteVBRHeader = ConfigTrue;
        config.nVBRQuality = *options.vbrQuality;
        if (options.minBitrate)
            config.dwBitrate = *BitrateAt(*options.minBitrate);
        if (options.maxBitrate)
            config.dwMaxBitrate = *BitrateAt(*options.maxBitrate);
    }
    return config;
}

const char* CliUsage()
{
    return R"(Usage: zota-cli [options] FILE|FOLDER...
Encodes audio files (every format libsndfile reads, and .wma) into MP3 files.
Settings start from the window's stored defaults.

  --cbr KBPS            constant bit rate: 8 16 24 32 40 48 56 64 80 96 112 128
                        160 192 224 256 320
  --vbr QUALITY         variable bit rate, quality 0 (best) to 9
  --min KBPS            lowest bit rate with --vbr
  --max KBPS            highest bit rate with --vbr
  --mode MODE           stereo, joint or mono
  --quality PRESET      normal, high, low or voice
  -o DIR                write the MP3 files into DIR (default: next to each source)
  -r                    scan folders recursively
  --delete-source       delete each source once its MP3 is complete
  --no-tags             no tags (default: the source's tags and cover, ID3v2.3)
  --id3v2.4             an ID3v2.4 tag instead of ID3v2.3
  --id3v1               an ID3v1 tag at the end as well
  --dry-run             list what would be encoded, where, and its tags; encode
                        nothing
  -j N                  encode up to N files at once (default: one per core)
  -q                    print errors only
  -h, --help            show this text

Exit status: 0 when every file was encoded, 1 when some failed, 2 for a usage error.
)";
}
