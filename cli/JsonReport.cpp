/*
 * Turns reports and counts into single lines of JSON. Each Json function fills a QJsonObject and
 * hands it to Line, which serialises it and escapes the control characters Qt leaves raw; file
 * names, reasons and tags pass through Text on the way in. QJsonObject sorts its keys, so the
 * order of the assignments does not show in the output. FileBytes stands apart and only asks the
 * file system for a size.
 */
#include "JsonReport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <sys/stat.h>

namespace {

// File names that are not UTF-8 come out with replacement characters: JSON
// holds Unicode only.
QString Text(const std::string& bytes)
{
    // The size is passed along, so a NUL byte does not cut the text short.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QJsonObject Settings(const TEncoderConfig& config)
{
    // The config's numbers index these tables, so their order carries the meaning; the range
    // checks below must follow any change in length.
    static const char* const modes[] = {"stereo", "joint", "dual", "mono"};
    static const char* const presets[] = {"default", "normal", "high", "low", "voice"};
    QJsonObject settings;
    const bool vbr = config.bEnableVBR != 0;
    settings["vbr"] = vbr;
    // dwBitrate plays two parts: the lower bound with VBR, the rate itself with CBR, hence the
    // different keys.
    if (vbr) {
        // A bound left to LAME is not there.
        settings["vbr_quality"] = config.nVBRQuality;
        if (config.dwBitrate)
            settings["min_kbps"] = qint64(config.dwBitrate);
        if (config.dwMaxBitrate)
            settings["max_kbps"] = qint64(config.dwMaxBitrate);
    } else {
        settings["kbps"] = qint64(config.dwBitrate);
    }
    // A mode or preset outside its table leaves the key out instead of reading past the array.
    if (config.nMode >= 0 && config.nMode < 4)
        settings["mode"] = modes[config.nMode];
    if (config.nPreset >= 0 && config.nPreset < 5)
        settings["quality"] = presets[config.nPreset];
    return settings;
}

// Qt escapes what JSON requires (below U+0020); DEL and the C1 controls are
// legal raw but act on some terminals, so they are escaped as well. Outside
// strings the line holds none of them.
std::string Line(const QJsonObject& object)
{
    // The compact form puts no newline between values, which keeps each object on one line.
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::string line;
    line.reserve(static_cast<size_t>(json.size()));
    for (qsizetype i = 0; i < json.size(); ++i) {
        const auto byte = static_cast<unsigned char>(json[i]);
        // The last byte has no follower; 0 fails the range test below, so nothing is read past the
        // end.
        const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
        char escaped[8];
        if (byte == 0x7f) {
            line += "\\u007f";
        } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", next);
            line += escaped;
            ++i;
        } else {
            line += static_cast<char>(byte);
        }
    }
    return line;
}

} // namespace

std::string JsonFileLine(const FileReport& report)
{
    QJsonObject line;
    line["source"] = Text(report.source);
    line["output"] = Text(report.output);
    line["verdict"] = QString::fromStdString(report.verdict);
    line["reason"] = Text(report.reason);
    line["warning"] = Text(report.warning);
    line["verified"] = report.verified;
    // The key is there exactly when verified is false.
    if (!report.verified)
        line["verify_reason"] = Text(report.unverified);
    line["seconds"] = report.seconds;
    line["input_bytes"] = qint64(report.inputBytes);
    line["output_bytes"] = qint64(report.outputBytes);
    line["sample_rate"] = qint64(report.sampleRate);
    line["channels"] = qint64(report.channels);
    if (report.settings)
        line["settings"] = Settings(*report.settings);
    if (!report.action.empty())
        line["action"] = QString::fromStdString(report.action);
    return Line(line);
}

std::string JsonMirrorSummaryLine(const std::vector<std::pair<std::string, size_t>>& counts,
                                  bool dryRun, double seconds)
{
    QJsonObject summary;
    if (dryRun)
        summary["dry_run"] = true;
    // The names become keys, so a name given twice would keep its last count only.
    for (const auto& [name, count] : counts)
        summary[QString::fromStdString(name)] = qint64(count);
    summary["seconds"] = seconds;
    // The single outer key "summary" tells the closing line from the lines of files, which have
    // "source" at the top.
    return Line(QJsonObject{{"summary", summary}});
}

std::string JsonSummaryLine(const RunCounts& counts, double seconds)
{
    QJsonObject summary;
    summary["encoded"] = qint64(counts.encoded);
    summary["failed"] = qint64(counts.failed);
    summary["stopped"] = qint64(counts.stopped);
    summary["skipped"] = qint64(counts.skipped);
    summary["unreadable"] = qint64(counts.unreadable);
    summary["warnings"] = qint64(counts.warnings);
    summary["verified"] = qint64(counts.verified);
    summary["seconds"] = seconds;
    return Line(QJsonObject{{"summary", summary}});
}

std::string JsonPlanLine(const PlanReport& report)
{
    QJsonObject tags;
    // Splits at the first ": ", so "title: One: Two" gives the key "title" and the value "One:
    // Two". An entry without the separator is left out, and of two entries with one name the later
    // stays.
    for (const std::string& tag : report.tags)
        if (const size_t colon = tag.find(": "); colon != std::string::npos)
            tags[Text(tag.substr(0, colon))] = Text(tag.substr(colon + 2));
    QJsonObject line;
    line["source"] = Text(report.source);
    line["output"] = Text(report.output);
    line["plan"] = QString::fromStdString(report.plan);
    line["reason"] = Text(report.reason);
    line["tags"] = tags;
    // Null for inputs that have no settings, such as skipped or failed ones; the key is then
    // absent.
    if (report.settings)
        line["settings"] = Settings(*report.settings);
    return Line(line);
}

std::string JsonPlanSummaryLine(const PlanCounts& counts)
{
    QJsonObject summary;
    summary["dry_run"] = true;
    summary["encode"] = qint64(counts.encode);
    summary["skip"] = qint64(counts.skip);
    summary["clash"] = qint64(counts.clash);
    summary["failed"] = qint64(counts.failed);
    summary["unreadable"] = qint64(counts.unreadable);
    return Line(QJsonObject{{"summary", summary}});
}

uint64_t FileBytes(const std::string& path)
{
    struct stat status {};
    // stat follows links, so a link to a file gives the file's size. A folder or device counts as
    // 0, and so does any error, which the caller cannot tell from an empty file.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)
               ? static_cast<uint64_t>(status.st_size)
               : 0;
}

std::string JsonCheckLine(const CheckReport& report)
{
    QJsonObject line;
    line["source"] = Text(report.source);
    line["output"] = Text(report.output);
    line["check"] = QString::fromStdString(report.check);
    line["reason"] = Text(report.reason);
    return Line(line);
}

std::string JsonCheckSummaryLine(const std::vector<std::pair<std::string, size_t>>& counts)
{
    QJsonObject summary;
    summary["check"] = true;
    for (const auto& [status, count] : counts)
        summary[QString::fromStdString(status)] = qint64(count);
    return Line(QJsonObject{{"summary", summary}});
}
