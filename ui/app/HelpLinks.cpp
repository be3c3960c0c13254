/*
 * Builds the update, mail and local page URLs from parts, leaving the escaping to QUrl and
 * QUrlQuery.
 */
#include "ui/app/HelpLinks.h"

#include <QUrlQuery>

QUrl UpdateCheckUrl(const QString& version, const QString& languageCode)
{
    QUrl url(QLatin1String(UpdateCheckBase) + QStringLiteral("/update/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id"), QStringLiteral("zota"));
    query.addQueryItem(QStringLiteral("ver"), version);
    query.addQueryItem(QStringLiteral("lng"), languageCode);
    url.setQuery(query);
    return url;
}

QUrl SupportMailUrl(const QString& version, const QString& languageCode)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(QLatin1String(SupportMailAddress));
    QUrlQuery query;
    // Version 2.0 with language de gives the subject "ZOTAv2.0 (de)".
    query.addQueryItem(QStringLiteral("Subject"),
                       QStringLiteral("ZOTAv%1 (%2)").arg(version, languageCode));
    url.setQuery(query);
    return url;
}

QUrl ProductsPageUrl(const QString& installDirectory)
{
    // fromLocalFile takes a plain path, so a # or % in the folder name stays part of the path
    // instead of being read as URL syntax.
    return QUrl::fromLocalFile(installDirectory + QStringLiteral("/additional/projects.htm"));
}
