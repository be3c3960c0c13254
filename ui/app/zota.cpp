// ZOTA: `zota [FILE|FOLDER...]` adds the files and folders to the job list.
// While a window is open, a later start hands them to it and ends. Files to
// encode at start come from ZOTA_AUTOENCODE_FILES.
#include "support/Debug.h"
#include "ui/GuiQuestion.h"
#include "ui/JobItem.h"
#include "ui/Main.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "app/ZotaApplication.h"
#include "encoder/wma/asfread.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>

#include <cstdio>
#include <optional>
#include <utility>

namespace {

// Absolute paths, as the running window must read them from its own folder;
// "--" ends the options, of which there are none.
QStringList CommandLinePaths(const QStringList& arguments)
{
    QStringList paths;
    bool options = true;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        paths << QDir::cleanPath(QFileInfo(argument).absoluteFilePath());
    }
    return paths;
}

void Warn(const QString& text)
{
    std::fprintf(stderr, "zota: %s\n", text.toLocal8Bit().constData());
}

// Adds the paths to the window; without a display, where nobody sees the
// list, each row it gains is also printed.
void Open(TZOTAMain& window, const QStringList& paths, bool headless)
{
    const int before = window.Jobs().JobCount();
    window.OpenPaths(paths);
    for (int i = before; headless && i < window.Jobs().JobCount(); ++i) {
        const JobItem* item = window.Jobs().JobAt(i);
        std::printf("listed: %s\n", JobSourcePath(*item).toLocal8Bit().constData());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // Loadable from before any window exists (the reader itself on first use),
    // freed after the last one is gone.
    const AsfreadBinding asfreadBinding;

    ZotaApplication app(argc, argv);
    app.setDesktopFileName(QStringLiteral("zota"));
    app.setWindowIcon(ProgramIcon());
    TZOTAMain::SetApplicationTitle(QStringLiteral("ZOTA"));
    InstallGuiQuestionHandler();

    const QStringList paths = CommandLinePaths(QCoreApplication::arguments());
    const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen");
    // The batch path keeps its own window: it closes itself after its run, and
    // files handed to it would be lost.
    std::optional<SingleInstance> instance;
    QPointer<TZOTAMain> window;
    QStringList early; // handed over before the window exists
    if (qEnvironmentVariableIsEmpty("ZOTA_AUTOENCODE_FILES")) {
        QString why;
        const QString folder = PrivateRuntimeFolder(&why);
        if (!folder.isEmpty()) {
            instance.emplace(folder);
            const auto receiver = [&window, &early, headless](const QStringList& handed) {
                if (window)
                    Open(*window, handed, headless);
                else
                    early << handed;
            };
            switch (instance->HandOverOrServe(paths, receiver, &why)) {
            case SingleInstance::Start::Handed:
                return 0;
            case SingleInstance::Start::Failed:
                Warn(why);
                return 1;
            case SingleInstance::Start::Alone:
                instance.reset();
                break;
            case SingleInstance::Start::Serving:
                break;
            }
        }
        if (!instance)
            Warn(QStringLiteral("later starts open their own window: %1").arg(why));
    }

    // Without a display nobody can answer a box or close the window: reports
    // go on to the log and to stderr, the run goes on, and the window closes
    // itself after the automatic run.
    if (headless) {
        SetQuestionHandler([](const std::string&, const std::string&, QuestionIcon) { return true; });
        SetReportObserver([](const std::string& text) {
            std::fprintf(stderr, "%s\n", text.c_str());
        });
    }

    TZOTAMain ZOTAMain;
    window = &ZOTAMain;
    ZOTAMain.SetQuitAfterAutoEncode(headless);
    app.SetExceptionHandler([&ZOTAMain](const std::exception& e) {
        ZOTAMain.ApplicationEventsException(e);
    });
    // A run ended by a signal stops like a stopped run: nothing half-written stays.
    bool quitting = false;
    const QuitSignals quitSignals([&](int) {
        if (!std::exchange(quitting, true))
            ZOTAMain.QuitWithoutQuestion();
    });
    ZOTAMain.show();
    // After the first show, as a scan needs a shown window.
    QMetaObject::invokeMethod(
        &ZOTAMain,
        [&ZOTAMain, &early, paths, headless] {
            if (!paths.isEmpty() || !early.isEmpty())
                Open(ZOTAMain, paths + std::exchange(early, {}), headless);
        },
        Qt::QueuedConnection);
    const int result = app.exec();
    app.SetExceptionHandler(nullptr);
    // No more files are taken once the window is gone.
    window = nullptr;
    instance.reset();
    // Also a signal that came as the run ended, before the loop handed it on.
    if (const int endedBy = QuitSignals::Received(); endedBy != 0)
        return 128 + endedBy;
    // A batch whose file failed, or whose run could not start, did not succeed.
    return result == 0 && ZOTAMain.AutoEncodeFailed() ? 1 : result;
}
