// Window tests that add files: a folder of generated sources next to the
// fresh settings of UiTest.
#pragma once

#include "UiFixture.h"

#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class TProperties;

class AddTest : public UiTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Root of this test's source files.
    QString Root() const { return files_.path(); }
    // A short 16-bit WAV tone at root/relative (folders made as needed).
    QString Wav(const QString& relative, int rate = 44100);
    // Any bytes at root/relative.
    QString Junk(const QString& relative);

    // Folder selected in the directory panel, as a click would.
    static void SelectFolder(TZOTAMain& window, const QString& folder);
    // Path followed by Name of every row, in list order.
    static QStringList ListedPaths(const TZOTAMain& window);
    static void SelectRows(TZOTAMain& window, const std::vector<int>& rows);

    // Opens the settings dialog through "Encoder options..." (or the context
    // menu's entry) and runs act while it is on view; act must close it.
    static void WithDialog(TZOTAMain& window, const std::function<void(TProperties&)>& act,
                           bool fromContextMenu = false);

private:
    QTemporaryDir files_;
};
