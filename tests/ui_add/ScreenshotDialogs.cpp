// Pictures for scripts/screenshot-dialogs: the main window with a filled job
// list and the directory panel, the settings dialog on both pages, and a run
// of two files at once with the summary line it leaves. Run
// under a real display (Xvfb) so the pictures show the desktop's style.
// usage: screenshot_dialogs OUTPUT_FOLDER
#include "Debug.h"
#include "JobItem.h"
#include "Main.h"
#include "Named.h"
#include "PropertiesPopup.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QPixmap>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

bool Save(QWidget& widget, const QString& path)
{
    // Waiting runs the event loop, so that pending layout and paint events are handled before the
    // picture is taken.
    QTest::qWait(300);
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", saved ? "written" : "FAILED", qPrintable(path));
    return saved;
}

// A stereo tone of seconds at 44.1 kHz.
bool WriteTone(const QString& path, double seconds, double frequency)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // For writing, libsndfile takes the rate, channels and format from info, so these have to be
    // filled in before the call.
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const auto frames = static_cast<sf_count_t>(seconds * info.samplerate);
    // The samples are interleaved, two for each frame. A tone of 240 seconds has 10,584,000 frames
    // and so twice as many samples.
    std::vector<short> samples(static_cast<size_t>(frames) * 2);
    for (sf_count_t i = 0; i < frames; ++i) {
        // The peak of 8000 is about a quarter of the 16-bit range, so the conversion to short
        // cannot overflow.
        const auto value = static_cast<short>(8000 * std::sin(2 * M_PI * frequency * static_cast<double>(i) / 44100));
        samples[static_cast<size_t>(i) * 2] = samples[static_cast<size_t>(i) * 2 + 1] = value;
    }
    // The call counts frames, not samples, and a smaller result means that the file was not
    // written in full.
    const bool written = sf_writef_short(file, samples.data(), frames) == frames;
    sf_close(file);
    return written;
}

// The condition is tested before the clock, so one that already holds succeeds at once. The wait
// between two tests handles events, which lets the window go on with its work meanwhile.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

// A run in its middle, then the summary line: as designed (one file at a
// time, no option beyond the design), or with the Modern defaults, here two
// files at once so that the picture is the same on every machine.
bool ShootRun(const QDir& out, bool modern, const QString& running, const QString& summary)
{
    // The folder is declared before the window, so it is destroyed after it and the sources exist
    // for as long as the window does.
    QTemporaryDir work;
    TZOTAMain window;
    window.resize(1000, 420);
    window.show();
    QTest::qWait(200);
    if (modern) {
        if (auto* defaults = window.findChild<QAction*>(QStringLiteral("ModernDefaults")))
            defaults->trigger();
        // This comes after the Modern defaults, so that the number of files at once is the one
        // chosen here.
        if (auto* two = window.findChild<QAction*>(QStringLiteral("FilesAtOnce2")))
            two->trigger();
    }
    const QStringList names = {QStringLiteral("Evening Raga.wav"), QStringLiteral("Nocturne.wav"),
                               QStringLiteral("Interlude.wav")};
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString path = work.filePath(names[i]);
        // The first two tones last 240 seconds, long enough to be caught in the middle of their
        // encode, and the third only 20. Their pitches are 440, 550 and 660 Hz.
        if (!WriteTone(path, i < 2 ? 240.0 : 20.0, 440.0 + 110.0 * static_cast<double>(i)))
            return false;
        window.Jobs().AddJob(path, QStringLiteral("44100"));
    }
    // The fourth row has the name of a WAV file but holds plain text, so the run also meets a file
    // that is no audio.
    QFile bad(work.filePath(QStringLiteral("notes.wav")));
    if (bad.open(QIODevice::WriteOnly))
        bad.write("not audio");
    bad.close();
    window.Jobs().AddJob(bad.fileName(), QStringLiteral("44100"));
    window.EncodeActionExecute();
    // A row at 45.23% counts as running, while one at 0% or 100.00% does not.
    const auto isRunning = [&](int row) {
        const QString text = window.Jobs().JobAt(row)->text(ProgressColumn);
        return text != QStringLiteral("0%") && !text.startsWith(QStringLiteral("100"));
    };
    // With two files at once, both of the first rows must be under way, or the picture would not
    // show what it is meant to.
    bool ok = WaitFor([&] { return isRunning(0) && (!modern || isRunning(1)); });
    QTest::qWait(300);
    // Save stands before ok in the expression, so the picture is written even if an earlier step
    // failed, while the failure still reaches the result.
    ok = Save(window, out.filePath(running)) && ok;
    ok = WaitFor([&] { return window.Session().Worker() == nullptr; }) && ok;
    return Save(window, out.filePath(summary)) && ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshot_dialogs OUTPUT_FOLDER\n");
        return 2;
    }
    // Each question is answered with yes, since nobody is there to click. The handler is set
    // before the first window opens, as questions may come up during its start.
    SetQuestionHandler([](const std::string&, const std::string&, QuestionIcon) { return true; });
    const QDir out(QString::fromLocal8Bit(argv[1]));

    TZOTAMain window;
    window.show();
    QTest::qWait(200);
    const char* names[] = {"Morning Raga.wav", "track01.aiff", "Interview.wav", "field recording.w64",
                           "podcast.wma", "Symphony No. 5 - I.wav"};
    int rate = 0;
    for (const char* name : names) {
        const QString path = QDir::homePath() + QStringLiteral("/Music/") + QString::fromUtf8(name);
        // The rates alternate, beginning with 48000 for row 0 and 44100 for row 1.
        window.Jobs().AddJob(path, QString::number((rate++ % 2) ? 44100 : 48000));
    }
    window.Jobs().JobAt(0)->setText(ProgressColumn, QStringLiteral("100.00%"));
    window.Jobs().JobAt(1)->setText(ProgressColumn, QStringLiteral("45.23%"));
    // The numbers fit the percentage beside them: 1048576 of 2318336 is 45.23%. All of these texts
    // are set by hand, as this window encodes nothing.
    window.Jobs().JobAt(1)->setText(BytesColumn, QStringLiteral("1048576/2318336"));
    window.Jobs().JobAt(1)->setSelected(true);
    window.Jobs().JobAt(2)->setSelected(true);
    QTreeView* tree = Named<QTreeView>(window, "DirectoryTreeView");
    // The cast is unchecked, so the tree must use the file system model directly. A proxy model
    // between them would make it invalid.
    tree->setCurrentIndex(static_cast<QFileSystemModel*>(tree->model())->index(QDir::homePath()));
    tree->expand(tree->currentIndex());
    bool ok = Save(window, out.filePath(QStringLiteral("main-window.png")));

    TProperties& dialog = window.Properties();
    // The dialog is opened with show, which returns at once, so the code below can switch its
    // pages and take the pictures.
    dialog.show();
    Named<QComboBox>(dialog, "EncodeType")->setCurrentIndex(0);
    ok = Save(dialog, out.filePath(QStringLiteral("properties-cbr.png"))) && ok;
    Named<QComboBox>(dialog, "EncodeType")->setCurrentIndex(1);
    ok = Save(dialog, out.filePath(QStringLiteral("properties-vbr.png"))) && ok;
    dialog.hide();
    ok = ShootRun(out, false, QStringLiteral("designed-run.png"), QStringLiteral("designed-summary.png")) && ok;
    ok = ShootRun(out, true, QStringLiteral("two-files-at-once.png"), QStringLiteral("run-summary.png")) && ok;
    return ok ? 0 : 1;
}
