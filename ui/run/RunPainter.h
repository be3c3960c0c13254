// What a run paints into the window: the current row's share and bytes, both
// bars, speed, estimate, elapsed time, the share done in the caption and the
// application title, and the summary line. The window owns the widgets and
// says when; the painter knows how.
#pragma once

#include "encoder/run/BatchRun.h"
#include "encoder/run/RunFigures.h"
#include "ui/run/SummaryLine.h"
#include "ui/WindowTexts.h"

#include <cstdint>

class JobItem;
class QFrame;
class QLabel;
class QMainWindow;
class QProgressBar;
class QSplitterHandle;
class QWidget;

inline constexpr int StatusLabelWidth = 200; // speed, estimate, elapsed time

class RunPainter {
public:
    // The window's widgets a run paints; they outlive the painter.
    struct Parts {
        QMainWindow& window;
        QWidget& coolbar;
        QFrame& statusPanel;     // speed, estimate, elapsed time
        QFrame& statisticsPanel; // both bars
        QLabel& speed;
        QLabel& estimate;
        QLabel& elapsed;
        QProgressBar& currentBar; // the running files
        QProgressBar& runBar;     // the whole run
        QSplitterHandle& barSplitter;
        SummaryLine& summary;
        // The application title is program-wide, not the window's.
        void (*setApplicationTitle)(const QString& title);
    };
    // The texts are read at each paint: a language file may change them.
    RunPainter(const Parts& parts, const WindowTexts& texts);

    // A run was planned: the last summary goes, the run's bar starts over.
    void Prepared(const RunFigures& figures);
    void NothingToDo();
    void Position(const RunFigures& figures);
    // The panels appear; a single file hides the run's bar.
    void Started(bool multipleFiles);
    // row: the reported file's row, if it is still listed.
    void Progress(JobItem* row, int64_t position, int64_t total, const BatchState& state);
    void Elapsed(int64_t elapsedMs);
    // The summary line and the bars' end, before the window gives its actions back.
    void Ended(const RunCounts& counts, int64_t elapsedMs);
    // The caption and the application title without the share done.
    void CaptionsReset();
    // Each status label keeps its design width or its text's, and the window
    // never gets narrower than the three side by side.
    void KeepLabelsReadable();

private:
    Parts parts_;
    const WindowTexts& texts_;
};
