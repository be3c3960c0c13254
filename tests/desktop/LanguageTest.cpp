// The shipped languages: chosen by the user's locale unless the data folder
// has a language file of its own, and complete for every text a language
// file can reach.
#include "DesktopFixture.h"

#include "AboutForm.h"
#include "Debug.h"
#include "FormDump.h"
#include "Named.h"
#include "PropertiesPopup.h"
#include "mirror/MirrorDialog.h"
#include "TranslatableTexts.h"
#include "app/LanguageChoice.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Gives bare file names, sorted. It also feeds the ShippedLanguage cases, which are generated
// before a fixture exists, so it cannot lean on anything SetUp prepares. A missing folder gives an
// empty list and therefore no cases; the checks for de.xml and fr.xml in the last test catch that.
QStringList ShippedLanguages()
{
    return QDir(ShippedLanguageFolder()).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
}

// A null variable is removed from the environment, which is not the same as setting it to an empty
// text. An empty expected name means that no locale was chosen.
struct LocaleCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
};

class MessagesLocale : public DesktopTest, public ::testing::WithParamInterface<LocaleCase> {};

// The first variable that is set decides, in the order LC_ALL, LC_MESSAGES, LANG. All three are
// set or removed in each case, so that nothing from the tester's own environment shows through.
TEST_P(MessagesLocale, IsReadAsTheCLibraryReadsItAndNeverNamesAPath)
{
    const LocaleCase& c = GetParam();
    const auto set = [this](const char* name, const char* value) {
        SetEnv(name, value ? std::optional(QByteArray(value)) : std::nullopt);
    };
    set("LC_ALL", c.lcAll);
    set("LC_MESSAGES", c.lcMessages);
    set("LANG", c.lang);
    EXPECT_EQ(MessagesLocaleName(), QLatin1String(c.expected));
}

// The codeset after "." and the modifier after "@" are cut off: "fr_FR@euro" gives "fr_FR".
// LC_ALL=C gives no name at all and does not fall through to the French and German values below
// it. A value with a slash is refused whole, even "de_DE.UTF-8/../../x", whose part before the dot
// would pass by itself. The generated names are plain "Case0", "Case1", since a test name may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessagesLocale,
    ::testing::Values(LocaleCase{nullptr, nullptr, "de_DE.UTF-8", "de_DE"},
                      LocaleCase{nullptr, nullptr, "fr_FR@euro", "fr_FR"},
                      LocaleCase{nullptr, nullptr, "fr", "fr"},
                      LocaleCase{nullptr, "fr_CA.UTF-8", "de_DE.UTF-8", "fr_CA"},
                      LocaleCase{"C", "fr_FR.UTF-8", "de_DE.UTF-8", ""},
                      LocaleCase{nullptr, nullptr, "POSIX", ""},
                      LocaleCase{nullptr, nullptr, nullptr, ""},
                      LocaleCase{nullptr, nullptr, "../../../tmp/evil", ""},
                      LocaleCase{nullptr, nullptr, "de/../../x", ""},
                      LocaleCase{nullptr, nullptr, "de_DE.UTF-8/../../x", ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(DesktopTest, TheDataFoldersOwnFileWinsOverTheLocale)
{
    const QString shipped = ShippedLanguageFolder();
    ASSERT_TRUE(QFile::exists(shipped + QStringLiteral("/de.xml"))) << shipped.toStdString();
    // The territory is dropped to find the file: "de_DE" leads to de.xml and "fr_CA" to fr.xml. A
    // language without a file gives an empty path, as does having neither a data folder nor a
    // locale.
    EXPECT_EQ(ChooseLanguageFile(DataDir(), shipped, QStringLiteral("de_DE")), shipped + QStringLiteral("/de.xml"));
    EXPECT_EQ(ChooseLanguageFile(DataDir(), shipped, QStringLiteral("fr_CA")), shipped + QStringLiteral("/fr.xml"));
    EXPECT_EQ(ChooseLanguageFile(DataDir(), shipped, QStringLiteral("xx_YY")), QString());
    EXPECT_EQ(ChooseLanguageFile(QString(), shipped, QString()), QString());

    // Left empty on purpose: the choice depends on the file being there, not on what it holds.
    QFile own(DataDir() + QStringLiteral("/language.xml"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();
    EXPECT_EQ(ChooseLanguageFile(DataDir(), shipped, QStringLiteral("de_DE")), own.fileName());
}

TEST_F(DesktopTest, AGermanLocaleGivesAGermanWindowAndDialog)
{
    WriteStore();
    // Has to come before OpenWindow, as the texts are already German when it returns. LANG counts
    // only while LC_ALL and LC_MESSAGES are unset.
    SetEnv("LANG", QByteArrayLiteral("de_DE.UTF-8"));
    auto window = OpenWindow();
    EXPECT_EQ(window->LanguageCode(), QStringLiteral("de"));
    EXPECT_EQ(Named<QMenu>(*window, "File1")->title(), QStringLiteral("Datei"));
    EXPECT_EQ(Named<QMenu>(*window, "Options1")->title(), QStringLiteral("Optionen"));
    EXPECT_EQ(Named<QMenu>(*window, "Help1")->title(), QStringLiteral("Hilfe"));
    EXPECT_EQ(Named<QAction>(*window, "AddFiles")->text(), QStringLiteral("Dateien hinzufügen..."));
    EXPECT_EQ(Named<QCheckBox>(*window, "DeleteSourceCheckbox")->text(), QStringLiteral("Quelle löschen"));
    EXPECT_EQ(window->Jobs().headerItem()->text(1), QStringLiteral("Pfad"));
    EXPECT_EQ(window->Texts().speed, QStringLiteral("Geschwindigkeit"));
    EXPECT_EQ(window->Texts().done, QStringLiteral("fertig"));
    EXPECT_EQ(Named<QLabel>(window->Properties(), "Label1")->text(), QStringLiteral("Zielordner:"));
    EXPECT_EQ(Named<QComboBox>(window->Properties(), "QualityValue")->itemText(1), QStringLiteral("Hoch"));
    // Opening the window in another language must not raise a question; it also makes the count of
    // one below belong to ReportError alone.
    EXPECT_TRUE(questions.empty());

    ReportError("a test report");
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions.back().text.find("Soll das Programm weiterlaufen?"), std::string::npos);
    // ReportError takes its words from the window while there is one. Once the window is destroyed
    // the same call has to ask in English again, without reaching for the texts that went with it.
    window.reset();
    ReportError("a test report");
    EXPECT_NE(questions.back().text.find("Would you like to continue"), std::string::npos)
        << "the window's words go with the window";
}

TEST_F(DesktopTest, ALanguageFileInTheDataFolderStillWins)
{
    WriteStore();
    SetEnv("LANG", QByteArrayLiteral("de_DE.UTF-8"));
    QFile file(DataDir() + QStringLiteral("/language.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Names only File1, so any other translated caption could only have come from de.xml, which
    // LANG would otherwise choose.
    file.write(R"(<L Language="ru"><ZOTA><Components><C Name="File1" Caption="Файл"/></Components></ZOTA></L>)");
    // Flushes the buffered text to disk before the window reads the file.
    file.close();
    auto window = OpenWindow();
    EXPECT_EQ(window->LanguageCode(), QStringLiteral("ru"));
    EXPECT_EQ(Named<QMenu>(*window, "File1")->title(), QStringLiteral("Файл"));
    EXPECT_EQ(Named<QMenu>(*window, "Options1")->title(), QStringLiteral("Options")) << "nothing of the German file";
}

TEST_F(DesktopTest, TheAboutBoxSpeaksTheFilesLanguage)
{
    const LanguageFile file = LanguageFile::Load(ShippedLanguageFolder() + QStringLiteral("/fr.xml"));
    TAbout about;
    const TObjectTranslate translator(file.Child(QStringLiteral("About")));
    translator.TranslateForm(&about);
    const QStringList& names = TAbout::LanguageVariables();
    // The words are passed by position, so their order must stay that of LanguageVariables().
    about.SetWords({translator.GetVariable(names[0]), translator.GetVariable(names[1]),
                    translator.GetVariable(names[2]), translator.GetVariable(names[3])});
    // Stops at the "v", so a new version number does not break the test.
    EXPECT_TRUE(about.Aboutlabel->text().startsWith(QStringLiteral("ZOTA - Encodeur MP3 Tarnvale v")));
    EXPECT_TRUE(about.Aboutlabel->text().contains(QStringLiteral("Réalisé par ") + QLatin1String(AboutCredits[0].name)));
    EXPECT_EQ(about.SpeedButton1->text(), QStringLiteral("OK"));

    // A file without the words keeps the English ones rather than blanks.
    about.SetWords({QString(), QString(), QString(), QString()});
    // An empty word leaves the current one in place, which here is the French set above. English
    // shows in a box that was never given words, as the next one.
    EXPECT_TRUE(about.Aboutlabel->text().contains(QStringLiteral("Réalisé par")));
    TAbout plain;
    EXPECT_TRUE(plain.Aboutlabel->text().contains(QStringLiteral("Made by")));
}

// The coverage check: every text a language file can reach, read from the
// live windows, has a translation in every shipped file.
class ShippedLanguage : public DesktopTest, public ::testing::WithParamInterface<QString> {};

// Runs once per shipped file. The forms are read in English, and each text found there is looked
// up under the form's own element of the file, together with the variables that the form's class
// lists.
TEST_P(ShippedLanguage, TranslatesEveryTextOfTheWindowTheDialogAndTheAboutBox)
{
    WriteStore();
    const std::unique_ptr<TZOTAMain> window = OpenWindow();  // English: the locale is C
    const LanguageFile file = LanguageFile::Load(ShippedLanguageFolder() + QLatin1Char('/') + GetParam());
    EXPECT_NE(file.Language(), QStringLiteral("en"));
    TAbout about;
    // Declared after the window it is given, so it is destroyed before it.
    TMirrorDialog mirror(window.get());

    // A new form that a language file can translate needs a row here, or its texts go unchecked.
    const struct {
        const char* element;
        const QObject* form;
        QStringList variables;
    } forms[] = {{"ZOTA", window.get(), TZOTAMain::LanguageVariables()},
                 {"PropertiesPopup", &window->Properties(), TProperties::LanguageVariables()},
                 {"About", &about, TAbout::LanguageVariables()},
                 {"MirrorDialog", &mirror, TMirrorDialog::LanguageVariables()}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.element);
        const QStringList missing =
            UntranslatedTexts(form.form, file.Child(QLatin1String(form.element)), form.variables);
        EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
        // A text on a nameless object cannot be addressed by a language file, so it would stay
        // English without ever counting as missing.
        const QStringList unreachable = UnreachableTexts(form.form);
        EXPECT_TRUE(unreachable.isEmpty()) << "texts without a name: "
                                           << unreachable.join(QLatin1Char('\n')).toStdString();
    }
}

// Names each case after its file, "de.xml" becoming "de". A file name with a hyphen before its
// first dot would make an invalid test name.
INSTANTIATE_TEST_SUITE_P(Files, ShippedLanguage, ::testing::ValuesIn(ShippedLanguages()),
                         [](const auto& info) { return info.param.section(QLatin1Char('.'), 0, 0).toStdString(); });

TEST_F(DesktopTest, TheLanguagesShipAndTheListOfTextsIsTheWindows)
{
    EXPECT_TRUE(ShippedLanguages().contains(QStringLiteral("de.xml")));
    EXPECT_TRUE(ShippedLanguages().contains(QStringLiteral("fr.xml")));
    WriteStore();
    auto window = OpenWindow();
    QStringList listed;
    for (const TranslatableText& text : TranslatableTexts(window.get()))
        listed << text.Describe();
    // These must match a whole entry, quotes and the leading space in " Directory panel" included.
    // The fixed names below are searched for in the joined list, so any entry that merely contains
    // one fails.
    for (const char* expected : {"File1.Caption \"File\"", "AddFiles.Hint \"Add files\"",
                                 "ListView1.Columns[5].Caption \"BPS\"", "DirPanelName.Caption \" Directory panel\""})
        EXPECT_TRUE(listed.contains(QLatin1String(expected))) << expected;
    for (const char* fixed : {"LameVersion", "SpeedLabel", "DeleteSourceCheckbox", "(window)"})
        EXPECT_FALSE(listed.join(u'\n').contains(QLatin1String(fixed))) << fixed;

    // A text added without its translation fails the check; one without a
    // name is reported as out of every file's reach.
    const LanguageFile file = LanguageFile::Load(ShippedLanguageFolder() + QStringLiteral("/de.xml"));
    auto* added = new QAction(QStringLiteral("Normalize"), window.get());
    added->setObjectName(QStringLiteral("NormalizeAction"));
    auto* unnamed = new QLabel(QStringLiteral("Loudness"), Named<QFrame>(*window, "DirPanel"));
    // No variables are passed, so only texts on components are compared. The new action is then
    // the single one missing, and the nameless label is left to UnreachableTexts.
    const QStringList missing = UntranslatedTexts(window.get(), file.Child(QStringLiteral("ZOTA")), {});
    EXPECT_EQ(missing, QStringList{QStringLiteral("NormalizeAction.Caption \"Normalize\"")});
    EXPECT_EQ(UnreachableTexts(window.get()), QStringList{QStringLiteral("QLabel \"Loudness\"")});
    // Deleting a child takes it off its parent, so the panel does not delete it again; the action
    // is left to the window that owns it.
    delete unnamed;
}

}  // namespace
