// ZOTA: no command-line arguments are read; files to encode at start come from
// ZOTA_AUTOENCODE_FILES.
#include "Debug.h"
#include "GuiQuestion.h"
#include "Main.h"
#include "QuitSignals.h"
#include "ZotaApplication.h"
#include "encoder/asfread.h"

#include <QIcon>

#include <cstdio>

int main(int argc, char** argv)
{
    // Loaded before any window exists, freed after the last one is gone.
    const AsfreadBinding asfreadBinding;

    TZotaApplication app(argc, argv);
    app.setDesktopFileName(QStringLiteral("zota"));
    app.setWindowIcon(QIcon(QStringLiteral(":/zota/zota-256.png")));
    TZOTAMain::SetApplicationTitle(QStringLiteral("ZOTA"));
    InstallGuiQuestionHandler();

    // Without a display nobody can answer a box or close the window: reports
    // go on to the log and to stderr, the run goes on, and the window closes
    // itself after the automatic run.
    const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen");
    if (headless) {
        SetQuestionHandler([](const std::string&, const std::string&) { return true; });
        SetReportObserver([](const std::string& text) {
            std::fprintf(stderr, "%s\n", text.c_str());
        });
    }

    TZOTAMain ZOTAMain;
    ZOTAMain.QuitAfterAutoEncode = headless;
    app.SetExceptionHandler([&ZOTAMain](const std::exception& e) {
        ZOTAMain.ApplicationEventsException(e);
    });
    // A run ended by a signal stops like a stopped run: nothing half-written stays.
    int endedBy = 0;
    const QuitSignals quitSignals([&](int signal) {
        if (endedBy == 0)
            ZOTAMain.QuitWithoutQuestion();
        endedBy = signal;
    });
    ZOTAMain.show();
    const int result = app.exec();
    app.SetExceptionHandler(nullptr);
    return endedBy != 0 ? 128 + endedBy : result;
}
