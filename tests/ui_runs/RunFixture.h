// A window with real runs: tone fixtures in a private folder, a window that
// notes what it showed at every progress step, and a wait for the run's end.
#pragma once

#include "UiFixture.h"

#include <QProcessEnvironment>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the window showed right after one progress step.
struct ShownAtProgress {
    bool encodeEnabled = false;
    bool stopEnabled = false;
    bool statisticsVisible = false;
    QString caption;
    QString title;
    int itemIndex = -1;
    int64_t position = 0;
    int64_t total = 0;
};

class QProcess;

class TRecordingMain : public TZOTAMain {
public:
    void ShowRunProgress(int itemIndex, int64_t position, int64_t total) override;

    std::vector<ShownAtProgress> shown;
    // Called after each step with its 1-based number.
    std::function<void(TRecordingMain&, int step)> onProgress;
};

class RunTest : public UiTest {
protected:
    void SetUp() override;
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    std::unique_ptr<TRecordingMain> OpenRecordingWindow();

    // A sine tone written with libsndfile into the work folder.
    std::string Tone(const std::string& name, int sfFormat, int rate, int channels,
                     double seconds, double frequency);
    std::string Work(const std::string& name) const;
    // A WMA fixture copied into the work folder; empty when WMA is unavailable.
    std::string WmaCopy(const std::string& fixture);
    static bool WmaAvailable();

    // Processes events until the window's run has ended; false on timeout.
    static bool WaitForRunEnd(TZOTAMain& window, int timeoutMs = 60000);
    static bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 60000);
    // Adds source, starts the run and waits for its first progress step; false on timeout.
    static bool StartRunAndWaitForProgress(TRecordingMain& window, const std::string& source);

    // The job list's row for a source file name.
    static QTreeWidgetItem* RowNamed(const TZOTAMain& window, const QString& name);

private:
    QTemporaryDir work_;
};

bool FileExists(const std::string& path);
// A number text as the window writes it: the user's decimal separator.
QString Localized(const QString& text);
// A decoded tone: dominant frequency of channel 0; 0 when it does not decode.
double ToneOf(const std::string& mp3, double* seconds = nullptr, int* rate = nullptr);

// Starts the program on the offscreen platform with these files queued.
bool StartProgram(const std::string& files, QProcess& program,
                  QProcessEnvironment env = QProcessEnvironment::systemEnvironment());
// Runs the program as StartProgram does; false when it had to be killed.
bool RunProgram(const std::string& files, QProcess& program,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
