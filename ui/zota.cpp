// ZOTA: no command-line arguments are read; files to encode at start come from
// ZOTA_AUTOENCODE_FILES.
#include "GuiQuestion.h"
#include "Main.h"
#include "ZotaApplication.h"

#include <QIcon>

int main(int argc, char** argv)
{
    TZotaApplication app(argc, argv);
    app.setDesktopFileName(QStringLiteral("zota"));
    app.setWindowIcon(QIcon(QStringLiteral(":/zota/zota-256.png")));
    TZOTAMain::SetApplicationTitle(QStringLiteral("ZOTA"));
    InstallGuiQuestionHandler();

    TZOTAMain ZOTAMain;
    app.SetExceptionHandler([&ZOTAMain](const std::exception& e) {
        ZOTAMain.ApplicationEventsException(e);
    });
    ZOTAMain.show();
    const int result = app.exec();
    app.SetExceptionHandler(nullptr);
    return result;
}
