// The about box and the Help menu's addresses.
#include "UiFixture.h"

#include "AboutForm.h"
#include "app/HelpLinks.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Receives what the Help menu hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // Filled in the order the addresses are handed over, so a test can match each index to the
    // click that caused it.
    QList<QUrl> opened;

public Q_SLOTS:
    void Open(const QUrl& url) { opened << url; }
};

// Diverts three URL schemes to the catcher for one scope. The destructor body runs before the
// member is destroyed, so no handler is left pointing at a dead catcher.
class CatchUrls {
public:
    CatchUrls()
    {
        // Qt calls the receiver by slot name at run time, so Open has to stay a slot with this
        // exact spelling; a rename would still compile. The destructor must list the same schemes.
        for (const char* scheme : {"https", "mailto", "file"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &catcher, "Open");
    }
    ~CatchUrls()
    {
        for (const char* scheme : {"https", "mailto", "file"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    UrlCatcher catcher;
};

} // namespace

TEST(HelpLinks, UpdateAndMailAddressesCarryVersionAndLanguageEncoded)
{
    // The blank in the version has to arrive as %20, while the parentheses in the mail subject
    // below stay as they are.
    EXPECT_EQ(UpdateCheckUrl(QStringLiteral("0.2.12 beta"), QStringLiteral("en")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://www.tarnvale.example/update/?id=zota&ver=0.2.12%20beta&lng=en"));
    EXPECT_EQ(SupportMailUrl(QStringLiteral("0.2.12 beta"), QStringLiteral("de")).toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:support@tarnvale.example?Subject=ZOTAv0.2.12%20beta%20(de)"));
    // Input can never add query items of its own.
    const QUrl hostile = UpdateCheckUrl(QStringLiteral("1&id=evil#x"), QStringLiteral("en"));
    // If & and # were left bare, ver would end at "1", a second id would follow and the rest would
    // become a fragment. Decoding ver must give back the whole text.
    EXPECT_EQ(QUrlQuery(hostile).queryItemValue(QStringLiteral("ver"), QUrl::FullyDecoded),
              QStringLiteral("1&id=evil#x"));
    EXPECT_EQ(QUrlQuery(hostile).allQueryItemValues(QStringLiteral("id")), QStringList{QStringLiteral("zota")});
    EXPECT_EQ(ProductsPageUrl(QStringLiteral("/opt/zota data")).toLocalFile(),
              QStringLiteral("/opt/zota data/additional/projects.htm"));
}

TEST_F(UiTest, HelpMenuOpensItsAddressesWithTheWindowsLanguage)
{
    // The products address is built from the stored data folder, so the store has to exist before
    // the window opens; the next test shows the click without it.
    WriteStore();
    CatchUrls urls;
    auto window = OpenWindow();
    Named<QAction>(*window, "Checkforupdate1")->trigger();
    Named<QAction>(*window, "echnicalSupport1")->trigger();
    Named<QAction>(*window, "Tarnvaleproducts1")->trigger();
    Named<QAction>(*window, "OfficialWebpage1")->trigger();
    // Stops the test here on a wrong count, because the lines below index the list directly.
    ASSERT_EQ(urls.catcher.opened.size(), 4);
    EXPECT_EQ(urls.catcher.opened[0], UpdateCheckUrl(QStringLiteral("0.2.12 beta"), QStringLiteral("en")));
    EXPECT_EQ(urls.catcher.opened[1], SupportMailUrl(QStringLiteral("0.2.12 beta"), QStringLiteral("en")));
    EXPECT_EQ(urls.catcher.opened[2].toLocalFile(), DataDir() + QStringLiteral("/additional/projects.htm"));
    EXPECT_EQ(urls.catcher.opened[3], QUrl(QLatin1String(WebSiteAddress)));
}

TEST_F(UiTest, ProductsPageNeedsTheSettingsStore)
{
    CatchUrls urls;
    auto window = OpenWindow();
    Named<QAction>(*window, "Tarnvaleproducts1")->trigger();
    EXPECT_TRUE(urls.catcher.opened.isEmpty());
}

TEST(About, TextHasTheVersionLineAndTheCredits)
{
    // The expected layout is title, maker, blank line, coordinator, "Thanks to:" and three names:
    // 8 lines, with the names at 5 to 7.
    const QStringList lines = AboutText(QStringLiteral("0.2.12 beta")).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("ZOTA - Tarnvale Mp3 Encoder v0.2.12 beta"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("\tMade by ")));
    EXPECT_EQ(lines[2], QString());
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("\tGroup coordinator: ")));
    EXPECT_EQ(lines[4], QStringLiteral("Thanks to:"));
    for (int i = 5; i < 8; ++i)
        EXPECT_TRUE(lines[i].startsWith(QStringLiteral("\t- "))) << i;
}

class AboutCloseKeys : public ::testing::TestWithParam<int> {};

TEST_P(AboutCloseKeys, CloseTheBoxAfterOtherKeysDidNothing)
{
    TAbout about;
    bool stillOpenAfterOtherKey = false;
    // exec() blocks until the box closes, so the keys have to come from a timer that fires inside
    // its event loop.
    QTimer::singleShot(50, &about, [&] {
        QTest::keyClick(&about, Qt::Key_X);
        // Sent to the button, not the box: closing keys have to work, and other keys have to do
        // nothing, when a child widget receives them.
        QTest::keyClick(about.SpeedButton1, Qt::Key_Y, Qt::ShiftModifier);
        // Only recorded here and checked after exec() returns, when the box is already closed and
        // could no longer tell.
        stillOpenAfterOtherKey = about.isVisible();
        QTest::keyClick(about.SpeedButton1, static_cast<Qt::Key>(GetParam()));
    });
    about.exec();
    EXPECT_TRUE(stillOpenAfterOtherKey);
    EXPECT_FALSE(about.isVisible());
    EXPECT_DOUBLE_EQ(about.windowOpacity(), 0.0) << "faded out";
    EXPECT_TRUE(about.Aboutlabel->text().startsWith(QStringLiteral("ZOTA - Tarnvale Mp3 Encoder v")));
}

INSTANTIATE_TEST_SUITE_P(Keys, AboutCloseKeys,
                         ::testing::Values(int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)));

TEST(About, OkButtonClosesAndTheNextBoxStartsInvisible)
{
    {
        TAbout about;
        QTimer::singleShot(50, &about, [&] { about.SpeedButton1->click(); });
        about.exec();
        EXPECT_FALSE(about.isVisible());
    }
    // Not shown at all: the opacity of 0 has to come from construction, so that a fade-in can
    // start from nothing.
    TAbout next;
    EXPECT_DOUBLE_EQ(next.windowOpacity(), 0.0);
}

#include "HelpTest.moc"
