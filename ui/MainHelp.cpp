// The Help menu: the about box in the window's language, and the addresses
// it opens in the desktop's browser or mail program.
#include "ui/Main.h"

#include "i18n/FormDump.h"
#include "support/AboutForm.h"
#include "support/Settings.h"
#include "support/VersionText.h"
#include "ui/app/HelpLinks.h"

#include <QDesktopServices>
#include <QUrl>

void TZOTAMain::About1Click()
{
    TAbout about(this);
    if (language_) {
        const TObjectTranslate translator(language_->Child(QStringLiteral("About")));
        translator.TranslateForm(&about);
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
