// One row of the job list: the texts the user sees plus the row's own copy of
// the encoder configuration.
#pragma once

#include "EncoderConfig.h"

#include <QTreeWidgetItem>

#include <memory>
#include <string>

enum JobColumn { NameColumn, PathColumn, ResultPathColumn, ProgressColumn, BytesColumn, BPSColumn };
inline constexpr int JobColumnCount = 6;

class TJobItem : public QTreeWidgetItem {
public:
    TJobItem() = default;

    // The item's configuration; null until the list made its copy.
    TEncoderConfig* Config() const { return config_.get(); }
    void SetConfig(std::unique_ptr<TEncoderConfig> config) { config_ = std::move(config); }

    // Sorting follows the column the list was last sorted by.
    bool operator<(const QTreeWidgetItem& other) const override;
    // The name and path cells show their whole path as tooltip, since the
    // list may elide them.
    QVariant data(int column, int role) const override;

private:
    std::unique_ptr<TEncoderConfig> config_;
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
// A source path as the file system takes it.
std::string LocalPath(const QString& path);
