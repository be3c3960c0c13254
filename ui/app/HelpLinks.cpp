/*
 * Composes the Help menu's addresses and hands them to the desktop to open; the About box is shown
 * by the program itself. The three URL functions depend only on their arguments, and the click
 * methods supply the program version, the language code or the installation folder.
 */
#include "app/HelpLinks.h"

#include "support/AboutForm.h"
#include "i18n/FormDump.h"
#include "ui/Main.h"
#include "support/Settings.h"
#include "support/VersionText.h"

#include <QDesktopServices>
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
    // Both values are filled in by one arg call, so a "%2" inside the version would stay as it is.
    // Language code "de" ends the subject in "(de)".
    query.addQueryItem(QStringLiteral("Subject"),
                       QStringLiteral("ZOTAv%1 (%2)").arg(version, languageCode));
    url.setQuery(query);
    return url;
}

QUrl ProductsPageUrl(const QString& installDirectory)
{
    // A '#' or '%' in the folder's name stays part of the path, which it would not if the text
    // were parsed as a URL.
    return QUrl::fromLocalFile(installDirectory + QStringLiteral("/additional/projects.htm"));
}

void TZOTAMain::About1Click()
{
    TAbout about(this);
    if (language_) {
        const TObjectTranslate translator(language_->Child(QStringLiteral("About")));
        translator.TranslateForm(&about);
        // SetWords takes the words by position, so the order of the first four names matters and
        // the list must hold at least four.
        const QStringList& names = TAbout::LanguageVariables();
        about.SetWords({translator.GetVariable(names[0]), translator.GetVariable(names[1]),
                        translator.GetVariable(names[2]), translator.GetVariable(names[3])});
    }
    about.exec();
}

void TZOTAMain::OfficialWebpage1Click()
{
    QDesktopServices::openUrl(QUrl(QLatin1String(WebSiteAddress)));
}

void TZOTAMain::Checkforupdate1Click()
{
    QDesktopServices::openUrl(UpdateCheckUrl(QString::fromStdString(ProgramVersion), languageCode_));
}

void TZOTAMain::Owlbrookonline1Click()
{
    QDesktopServices::openUrl(QUrl(QLatin1String(AuthorSiteAddress)));
}

void TZOTAMain::Tarnvaleproducts1Click()
{
    // Without the settings store there is no installation to point at.
    if (!Settings::Open(Settings::Access::Read))
        return;
    QDesktopServices::openUrl(ProductsPageUrl(Settings::InstallDirectory()));
}

void TZOTAMain::echnicalSupport1Click()
{
    QDesktopServices::openUrl(SupportMailUrl(QString::fromStdString(ProgramVersion), languageCode_));
}
