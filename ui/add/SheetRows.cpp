/*
 * Resolves the cue sheets among the given paths and returns the resulting row paths in the
 * reader's order, logging a warning for each sheet that failed.
 */
#include "add/SheetRows.h"

#include "encoder/source/CueSources.h"
#include "support/Debug.h"
#include "ui/JobItem.h"

#include <QFile>

QStringList RowSources(const QStringList& paths)
{
    std::vector<std::string> local;
    for (const QString& path : paths)
        local.push_back(LocalPath(path));
    const SheetsAmong among = ReadSheetsAmong(local, false);
    for (const SheetsAmong::Failure& failure : among.failures)
        LogWarning(failure.sheet + ": " + failure.reason);
    QStringList sources;
    // A source equal to its input path reuses that QString; others are decoded.
    for (const SheetsAmong::Source& source : among.sources)
        sources << (source.path == local[source.from] ? paths[qsizetype(source.from)]
                                                      : QFile::decodeName(QByteArray::fromStdString(source.path)));
    return sources;
}
