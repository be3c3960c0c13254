// The about box: a borderless window that fades in when activated and out
// when it closes.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QFrame;
class QLabel;
class QPushButton;

struct AboutCredit {
    const char* name;
    const char* mail;
};

// The author, the group coordinator and three thanked persons.
inline constexpr AboutCredit AboutCredits[5] = {
    {"Ilmari Varjo", "ilmari@owlbrook.example"},
    {"Brona Kessel", "brona@tarnvale.example"},
    {"Tove Andersen", "tove@tarnvale.example"},
    {"Rafael Quintas", "rafael@tarnvale.example"},
    {"Mirela Dobos", "mirela@tarnvale.example"},
};

// The words around the names; a language file may give its own.
struct AboutWords {
    QString title = QStringLiteral("ZOTA - Tarnvale Mp3 Encoder v");
    QString madeBy = QStringLiteral("Made by");
    QString coordinator = QStringLiteral("Group coordinator:");
    QString thanksTo = QStringLiteral("Thanks to:");
};

// The version line and the credits, lines ended by CR LF as the box shows them.
QString AboutText(const QString& version, const AboutWords& words = {});

class TAbout : public QDialog {
    Q_OBJECT

public:
    explicit TAbout(QWidget* parent = nullptr);

    QFrame* Bevel1 = nullptr;
    QLabel* Aboutlabel = nullptr;
    QPushButton* SpeedButton1 = nullptr;

    // Opacity steps out of 255: in 0, 10 .. 250; out 240, 220 .. 0.
    static constexpr int FadeInStep = 10;
    static constexpr int FadeInLast = 250;
    static constexpr int FadeOutFirst = 240;
    static constexpr int FadeOutStep = 20;

    void done(int result) override;

    // Shows the text in these words; an empty one keeps the built-in word.
    void SetWords(const AboutWords& words);
    // The variables a language file gives the box.
    static const QStringList& LanguageVariables();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void FormActivate();
    void FormHide();
    bool FormKeyPress(int key);
    void SpeedButton1Click();
    void Fade(int from, int to, int step);

    bool fading_ = false;
    int fadeRun_ = 0;
    bool closing_ = false;
    AboutWords words_;
};
