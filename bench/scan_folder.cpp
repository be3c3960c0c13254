// Scans a folder through the main window's directory panel, offscreen, and
// reports the time taken and the longest stretch in which the window's event
// loop could not run (a 1 ms heartbeat timer measures the gaps).
// usage: scan_folder FOLDER
#include "support/Debug.h"
#include "ui/Main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: scan_folder FOLDER\n");
        return 2;
    }
    // Settings and data folders of its own: the user's are neither read nor written.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_DATA_HOME", config.filePath(QStringLiteral("data")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetQuestionHandler([](const std::string&, const std::string& text, QuestionIcon) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return true;
    });

    const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    TZOTAMain window;
    window.show();
    QCoreApplication::processEvents();
    auto* tree = window.findChild<QTreeView*>(QStringLiteral("DirectoryTreeView"));
    tree->setCurrentIndex(static_cast<QFileSystemModel*>(tree->model())->index(folder));

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    int beats = 0;
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        ++beats;
    });
    heartbeat.start();
    clock.start();
    window.Panel().DirectoryTreeViewKeyPress(Qt::Key_Return);
    const qint64 total = clock.nsecsElapsed();
    longest = std::max(longest, total - last);
    heartbeat.stop();

    std::printf("folder scanned:        %s\n", qPrintable(folder));
    std::printf("rows added:            %d\n", window.Jobs().JobCount());
    std::printf("scan and add:          %.3f s\n", double(total) / 1e9);
    std::printf("event loop ran:        %d times\n", beats);
    std::printf("longest blocked:       %.1f ms\n", double(longest) / 1e6);
    return 0;
}
