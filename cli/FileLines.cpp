/*
 * Builds the lines for one finished file and leaves the printing to the caller. Whether the file
 * is complete is settled first and steers the wording of both formats. The error lines are filled
 * before text and JSON part ways, so a JSON run gets them too.
 */
#include "FileLines.h"

#include "JsonReport.h"
#include "PrintableText.h"

#include <cstdio>

// Position is in PCM bytes. At 176400 bytes a second, 17640000 bytes are 100 seconds of audio;
// encoded in 4 seconds that gives 25.
double Realtime(const BatchItem& item, uint64_t position, double seconds)
{
    // Either value at zero would make a division below meaningless.
    if (item.pcmBytesPerSecond == 0 || seconds <= 0)
        return 0;
    return (static_cast<double>(position) / item.pcmBytesPerSecond) / seconds;
}

FinishedLines LinesFor(const FinishedFile& file, bool json)
{
    const BatchItem& item = file.item;
    const EncodeVerdict& verdict = file.verdict;
    FinishedLines lines;
    if (verdict.result == EncodeResult::Failed)
        lines.err.push_back("zota-cli: " + Printable(verdict.reason));
    // A file finished as the stop came has its MP3: encoded, its source kept.
    const bool complete = verdict.result == EncodeResult::Complete || verdict.outputComplete;
    const std::string& warning = verdict.warning;
    if (complete && !warning.empty())
        lines.err.push_back("zota-cli: warning: " + Printable(warning));

    if (json) {
        FileReport report;
        report.source = item.source;
        report.output = item.output;
        report.action = item.action;
        // Complete is asked first, so a stopped encode whose output is complete reads "encoded",
        // with an empty reason.
        report.verdict = complete                                    ? (item.action.empty() ? "encoded" : item.action)
                         : verdict.result == EncodeResult::Stopped ? "stopped"
                                                                   : "failed";
        report.reason = complete ? std::string() : verdict.reason;
        report.warning = complete ? warning : std::string();
        report.verified = complete && verdict.verified;
        // The first match wins: a verify failure gives its own reason, a complete file without
        // verification was not asked for one, and what is left made no MP3.
        report.unverified = report.verified                                  ? std::string()
                            : verdict.failure.kind == FailureKind::Verify ? verdict.reason
                            : complete                                     ? "not asked for (--verify)"
                                                                           : "no MP3 was made";
        report.seconds = file.seconds;
        report.inputBytes = file.inputBytes;
        report.outputBytes = complete ? file.outputBytes : 0;
        report.sampleRate = item.config.dwSampleRate;
        report.channels = item.channels;
        report.settings = &item.config;
        lines.out = JsonFileLine(report);
        return lines;
    }
    // A failed file leaves out empty in text mode; its message is already in err.
    if (complete) {
        char speed[32];
        std::snprintf(speed, sizeof speed, "%.1fx", Realtime(item, verdict.pcmTotal, file.seconds));
        lines.out = (item.action.empty() ? "encoded" : item.action) + " " + Printable(item.source) + " -> " +
                    Printable(item.output) + " (" + speed + (verdict.verified ? ", verified" : "") + ")";
    } else if (verdict.result == EncodeResult::Stopped) {
        lines.out = "stopped " + Printable(item.source) + " (" + Printable(verdict.reason) + ")";
    }
    return lines;
}
