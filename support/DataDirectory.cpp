/*
 * Composes the per-user data path without touching the disk, and separately creates a folder
 * chain, so a path costs nothing until something is written there.
 */
#include "DataDirectory.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

QString DefaultDataDirectory()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/zota"));
}

bool MakeUserFolder(const QString& folder)
{
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Level by level from the root: an existing level is left as it is.
    for (qsizetype at = path.indexOf(QLatin1Char('/'), 1); ; at = path.indexOf(QLatin1Char('/'), at + 1)) {
        // For /a/b the passes make /a, then /a/b; at is -1 on the last one.
        const QByteArray level = QFile::encodeName(at < 0 ? path : path.left(at));
        if (::mkdir(level.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (at < 0)
            break;
    }
    // mkdir also gives EEXIST for a plain file, which this check turns into false.
    return QFileInfo(path).isDir();
}
