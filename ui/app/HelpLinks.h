// Addresses of the Help menu, composed as URLs so every piece is encoded.
#pragma once

#include <QString>
#include <QUrl>

inline constexpr const char* WebSiteAddress = "https://www.tarnvale.example/";
inline constexpr const char* UpdateCheckBase = "https://www.tarnvale.example";
inline constexpr const char* AuthorSiteAddress = "https://www.owlbrook.example/";
inline constexpr const char* SupportMailAddress = "support@tarnvale.example";

QUrl UpdateCheckUrl(const QString& version, const QString& languageCode);
QUrl SupportMailUrl(const QString& version, const QString& languageCode);
QUrl ProductsPageUrl(const QString& installDirectory);
