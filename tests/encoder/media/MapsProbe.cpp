// Encodes each source given into the output folder (and with --verify checks
// each MP3) and prints, after each, its result and which media libraries the
// process maps by then.
#include "encoder/run/EncodeFile.h"
#include "encoder/EncoderConfig.h"
#include "encoder/wma/asfread.h"

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string MappedMediaLibraries()
{
    std::ifstream maps("/proc/self/maps");
    std::string text((std::istreambuf_iterator<char>(maps)), {});
    std::string found;
    for (const char* name : {"libasfread.so", "libavformat", "libtag.so", "libzota_media.so"})
        if (text.find(name) != std::string::npos)
            found += std::string(found.empty() ? "" : ",") + name;
    return found.empty() ? "-" : found;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const AsfreadBinding wma; // as the programs hold it
    const bool verify = argc > 1 && std::string(argv[1]) == "--verify";
    if (verify) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: media_maps_probe [--verify] OUTPUT_FOLDER SOURCE...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        EncodeJob job;
        job.source = argv[i];
        job.output = (std::filesystem::path(argv[1]) / std::filesystem::path(argv[i]).stem()).string() + ".mp3";
        job.config = DefaultEncoderConfig();
        job.verify = verify;
        const EncodeVerdict verdict = EncodeFile(job, {}, [] { return false; });
        if (!verdict.reason.empty())
            std::fprintf(stderr, "%s\n", verdict.reason.c_str());
        std::printf("%s %s %s\n", std::filesystem::path(argv[i]).filename().c_str(),
                    verdict.result == EncodeResult::Complete ? "complete" : "failed",
                    MappedMediaLibraries().c_str());
    }
    return 0;
}
