#include "app/LanguageChoice.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

QString MessagesLocaleName()
{
    // The first one set wins, even when it names no language we ship.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (value.isEmpty())
            continue;
        static const QRegularExpression plain(QStringLiteral("^([a-z]{2,3}(?:_[A-Z]{2})?)(?:[.@][A-Za-z0-9_.@-]*)?$"));
        const QRegularExpressionMatch match = plain.match(value);
        return match.hasMatch() ? match.captured(1) : QString();
    }
    return {};
}

QString ShippedLanguageFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" ZOTA_DATA_FROM_BIN "/languages");
}

QString ChooseLanguageFile(const QString& dataDir, const QString& shippedFolder,
                           const QString& localeName)
{
    // No data directory is no file of its own (not one at the root).
    const QString own = dataDir + QStringLiteral("/language.xml");
    if (!dataDir.isEmpty() && QFileInfo::exists(own))
        return own;
    if (localeName.isEmpty() || shippedFolder.isEmpty())
        return {};
    for (const QString& name : {localeName, localeName.section(QLatin1Char('_'), 0, 0)}) {
        const QFileInfo shipped(shippedFolder + QLatin1Char('/') + name + QStringLiteral(".xml"));
        if (shipped.isFile())
            return shipped.filePath();
    }
    return {};
}
