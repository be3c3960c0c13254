#include "AboutForm.h"

#include "VersionText.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// Sizes as designed, taken as logical pixels: Qt scales them to the screen,
// and today's desktop fonts need the room of the original design.
constexpr int Design(int pixels)
{
    return pixels;
}

QString Credit(const AboutCredit& credit)
{
    return QStringLiteral("%1 (%2)").arg(QLatin1String(credit.name), QLatin1String(credit.mail));
}

// Paces a fade step so it is visible, while the window keeps being served.
void PauseStep()
{
    QElapsedTimer timer;
    timer.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 4);
    while (timer.elapsed() < 8);
}

} // namespace

QString AboutText(const QString& version, const AboutWords& words)
{
    QString text = words.title + version;
    text += QStringLiteral("\r\n\t") + words.madeBy + QLatin1Char(' ') + Credit(AboutCredits[0]);
    text += QStringLiteral("\r\n\r\n");
    text += QStringLiteral("\t") + words.coordinator + QLatin1Char(' ') + Credit(AboutCredits[1]);
    text += QStringLiteral("\r\n") + words.thanksTo;
    for (int i = 2; i < 5; ++i)
        text += QStringLiteral("\r\n\t- ") + Credit(AboutCredits[i]);
    return text;
}

TAbout::TAbout(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("About"));
    setFixedSize(Design(488), Design(313));
    setWindowOpacity(0.0);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Bevel1->setGeometry(Design(8), Design(8), Design(473), Design(233));

    Aboutlabel = new QLabel(this);
    Aboutlabel->setObjectName(QStringLiteral("Aboutlabel"));
    Aboutlabel->setGeometry(Design(16), Design(16), Design(457), Design(217));
    Aboutlabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Aboutlabel->setTextFormat(Qt::PlainText);
    // Composed from the version and the words a language file gives (the
    // "zotaFixedText" of TranslatableTexts.h).
    Aboutlabel->setProperty("zotaFixedText", true);

    SpeedButton1 = new QPushButton(QStringLiteral("Ok"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setFlat(true);
    SpeedButton1->setGeometry(Design(112), Design(248), Design(257), Design(49));
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });

    // The form sees key presses before its controls.
    SpeedButton1->installEventFilter(this);
    FormCreate();
}

const QStringList& TAbout::LanguageVariables()
{
    static const QStringList names = {QStringLiteral("TitleLocale"), QStringLiteral("MadeByLocale"),
                                      QStringLiteral("CoordinatorLocale"), QStringLiteral("ThanksToLocale")};
    return names;
}

void TAbout::SetWords(const AboutWords& words)
{
    const auto keep = [](QString& word, const QString& given) {
        if (!given.isEmpty())
            word = given;
    };
    keep(words_.title, words.title);
    keep(words_.madeBy, words.madeBy);
    keep(words_.coordinator, words.coordinator);
    keep(words_.thanksTo, words.thanksTo);
    FormCreate();
}

void TAbout::FormCreate()
{
    // Shown as lines on every platform; the tabs are expanded by the label.
    QString shown = AboutText(QString::fromStdString(ProgramVersion), words_);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\t'), QStringLiteral("        "));
    Aboutlabel->setText(shown);
}

bool TAbout::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return handled;
}

void TAbout::FormActivate()
{
    if (fading_ || closing_)
        return;
    Fade(0, FadeInLast, FadeInStep);
}

void TAbout::FormHide()
{
    Fade(FadeOutFirst, 0, -FadeOutStep);
}

void TAbout::Fade(int from, int to, int step)
{
    // A later fade (closing while still fading in) takes over from this one.
    const int run = ++fadeRun_;
    fading_ = true;
    for (int level = from; step > 0 ? level <= to : level >= to; level += step) {
        if (run != fadeRun_)
            return;
        setWindowOpacity(level / 255.0);
        PauseStep();
    }
    fading_ = false;
}

bool TAbout::FormKeyPress(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        close();
        return true;
    default:
        return false;
    }
}

bool TAbout::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress &&
        FormKeyPress(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TAbout::keyPressEvent(QKeyEvent* event)
{
    if (!FormKeyPress(event->key()))
        event->ignore();
}

void TAbout::SpeedButton1Click()
{
    close();
}

void TAbout::closeEvent(QCloseEvent* event)
{
    // Closing only hides the box; done() fades it out on the way.
    event->ignore();
    done(QDialog::Accepted);
}

void TAbout::done(int result)
{
    if (closing_)
        return;
    closing_ = true;
    if (isVisible())
        FormHide();
    QDialog::done(result);
    closing_ = false;
}
