#include "JsonReport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace {

// File names that are not UTF-8 come out with replacement characters: JSON
// holds Unicode only.
QString Text(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QJsonObject Settings(const TEncoderConfig& config)
{
    static const char* const modes[] = {"stereo", "joint", "dual", "mono"};
    static const char* const presets[] = {"default", "normal", "high", "low", "voice"};
    QJsonObject settings;
    const bool vbr = config.bEnableVBR != 0;
    settings["vbr"] = vbr;
    if (vbr) {
        settings["vbr_quality"] = config.nVBRQuality;
        settings["min_kbps"] = qint64(config.dwBitrate);
        settings["max_kbps"] = qint64(config.dwMaxBitrate);
    } else {
        settings["kbps"] = qint64(config.dwBitrate);
    }
    if (config.nMode >= 0 && config.nMode < 4)
        settings["mode"] = modes[config.nMode];
    if (config.nPreset >= 0 && config.nPreset < 5)
        settings["quality"] = presets[config.nPreset];
    return settings;
}

std::string Line(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace

std::string JsonFileLine(const FileReport& report)
{
    QJsonObject line;
    line["source"] = Text(report.source);
    line["output"] = Text(report.output);
    line["verdict"] = QString::fromStdString(report.verdict);
    line["reason"] = Text(report.reason);
    line["seconds"] = report.seconds;
    line["input_bytes"] = qint64(report.inputBytes);
    line["output_bytes"] = qint64(report.outputBytes);
    line["sample_rate"] = qint64(report.sampleRate);
    line["channels"] = qint64(report.channels);
    if (report.settings)
        line["settings"] = Settings(*report.settings);
    return Line(line);
}

std::string JsonSummaryLine(const RunCounts& counts, double seconds)
{
    QJsonObject summary;
    summary["encoded"] = qint64(counts.encoded);
    summary["failed"] = qint64(counts.failed);
    summary["stopped"] = qint64(counts.stopped);
    summary["skipped"] = qint64(counts.skipped);
    summary["unreadable"] = qint64(counts.unreadable);
    summary["seconds"] = seconds;
    return Line(QJsonObject{{"summary", summary}});
}

uint64_t FileBytes(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)
               ? static_cast<uint64_t>(status.st_size)
               : 0;
}
