// One row of the job list as a record: its source, output, settings and the
// facts probed when it was added; the name, path and result path cells show it.
#pragma once

#include "encoder/EncoderConfig.h"
#include "encoder/source/SourceFacts.h"

#include <QTreeWidgetItem>

#include <memory>
#include <optional>
#include <string>

enum JobColumn { NameColumn, PathColumn, ResultPathColumn, ProgressColumn, BytesColumn, BPSColumn };
inline constexpr int JobColumnCount = 6;

class JobItem : public QTreeWidgetItem {
public:
    JobItem();

    // The item's configuration; null until the list made its copy.
    TEncoderConfig* Config() const { return config_.get(); }
    void SetConfig(std::unique_ptr<TEncoderConfig> config) { config_ = std::move(config); }

    // The source: its folder (a "/" added where it lacks one) and its name.
    QString Source() const;
    // What the name cell shows instead of the source's name (a cue sheet's
    // track: "03 Title (Disc.cue)"); empty: the name.
    void SetCaption(QString caption) { caption_ = std::move(caption); }
    // The MP3 to write, as the result path cell shows it.
    const QString& Output() const { return output_; }
    // The part of the output that a name from tags put below the row's
    // destination folder (folders and name); empty for the designed name.
    const QString& NameBelow() const { return nameBelow_; }
    // The folder the row's MP3 goes into, or below which its name from tags lies.
    QString Destination() const;
    // The name from tags, or the designed name when below is empty, in the destination folder.
    void SetNameBelow(const QString& below);
    // What the probe found when the row was added; empty for a row added
    // without one, which the run probes itself. The run's encode checks the
    // file again, so stale facts only ever feed the expected total.
    const std::optional<SourceDescription>& Probed() const { return probed_; }
    void SetProbed(SourceDescription probed) { probed_ = std::move(probed); }

    // Sorting follows the column the list was last sorted by.
    bool operator<(const QTreeWidgetItem& other) const override;
    // The name and path cells show their whole path as tooltip, since the
    // list may elide them.
    QVariant data(int column, int role) const override;
    // The name, path and result path cells are the record's fields.
    void setData(int column, int role, const QVariant& value) override;

private:
    QString* Field(int column);
    const QString* Field(int column) const;

    std::unique_ptr<TEncoderConfig> config_;
    QString folder_;
    QString name_;
    QString output_;
    QString caption_;
    QString nameBelow_;
    std::optional<SourceDescription> probed_;
};

// Byte by byte, a..z counted as A..Z, the shorter prefix first; never numeric.
int CompareJobText(const QString& first, const QString& second);

// Column 0 compares the captions, columns 1..5 their sub items.
int CompareJobItems(const QTreeWidgetItem& first, const QTreeWidgetItem& second, int column);

// Path parts of a source as the job list shows them.
QString JobNameOf(const QString& sourcePath);
QString JobPathOf(const QString& sourcePath);       // up to and including the last "/"
QString JobResultPathOf(const QString& sourcePath); // extension replaced by ".mp3"
// The row's source: its folder (a "/" added where it lacks one) and its name.
QString JobSourcePath(const QTreeWidgetItem& row);
// The folder and name cells' texts joined so.
QString JoinSourcePath(const QString& folder, const QString& name);
// A source path as the file system takes it.
std::string LocalPath(const QString& path);
