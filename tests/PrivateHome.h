// Every test program keeps the settings and data folders it may write in a
// folder of its own: a window that stores at its end, or a log written without
// a settings file, never reaches the user's own.
#pragma once

#include <QTemporaryDir>
#include <QtGlobal>

class PrivateHome {
public:
    PrivateHome()
    {
        if (!folder_.isValid())
            qFatal("no temporary folder for the tests' settings");
        qputenv("XDG_CONFIG_HOME", folder_.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", folder_.filePath(QStringLiteral("data")).toUtf8());
    }

private:
    QTemporaryDir folder_;
};
