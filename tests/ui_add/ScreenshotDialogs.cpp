// Pictures for scripts/screenshot-dialogs: the main window with a filled job
// list and the directory panel, and the settings dialog on both pages. Run
// under a real display (Xvfb) so the pictures show the desktop's style.
// usage: screenshot_dialogs OUTPUT_FOLDER
#include "Debug.h"
#include "JobItem.h"
#include "Main.h"
#include "PropertiesPopup.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QPixmap>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdio>

namespace {

bool Save(QWidget& widget, const QString& path)
{
    QTest::qWait(300);
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", saved ? "written" : "FAILED", qPrintable(path));
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshot_dialogs OUTPUT_FOLDER\n");
        return 2;
    }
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
        window.AddJob(path, QString::number((rate++ % 2) ? 44100 : 48000));
    }
    window.JobAt(0)->setText(ProgressColumn, QStringLiteral("100.00%"));
    window.JobAt(1)->setText(ProgressColumn, QStringLiteral("45.23%"));
    window.JobAt(1)->setText(BytesColumn, QStringLiteral("1048576/2318336"));
    window.JobAt(1)->setSelected(true);
    window.JobAt(2)->setSelected(true);
    auto* folders = static_cast<QFileSystemModel*>(window.DirectoryTreeView->model());
    window.DirectoryTreeView->setCurrentIndex(folders->index(QDir::homePath()));
    window.DirectoryTreeView->expand(window.DirectoryTreeView->currentIndex());
    bool ok = Save(window, out.filePath(QStringLiteral("main-window.png")));

    TProperties& dialog = *window.Properties;
    dialog.show();
    dialog.EncodeType->setCurrentIndex(0);
    ok = Save(dialog, out.filePath(QStringLiteral("properties-cbr.png"))) && ok;
    dialog.EncodeType->setCurrentIndex(1);
    ok = Save(dialog, out.filePath(QStringLiteral("properties-vbr.png"))) && ok;
    dialog.hide();
    return ok ? 0 : 1;
}
