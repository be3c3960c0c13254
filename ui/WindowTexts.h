// The texts a language file gives the window's run and close question.
#pragma once

#include <QString>

struct WindowTexts {
    QString speed = QStringLiteral("Speed");
    QString estimatedTime = QStringLiteral("Estimated time");
    QString elapsedTime = QStringLiteral("Elapsed time");
    QString scanningDir;
    QString askForExit = QStringLiteral("Encoding is in progress.\r\nDo you really want to exit the program?");
    QString done = QStringLiteral("done"); // "12,50% done" in the caption
};
