// Adding a folder's audio files to the job list. The scan shows its count in
// the directory panel's title and lets the window's events through while it
// lasts, so the window stays usable, and may even go away meanwhile.
#pragma once

#include <QObject>
#include <QString>

class JobList;
class QLabel;

class FolderScan final : public QObject {
    Q_OBJECT

public:
    // Lives as long as window, whose parts jobs and title are.
    FolderScan(QWidget& window, JobList& jobs, QLabel& title);

    struct Choice {
        bool allFormats = false; // every audio format, else the designed WAV (and WMA) scan
        bool wmaSupported = false;
        QString scanningText;    // the title while the scan lasts
    };
    // A second scan while one lasts is refused.
    void ScanAndAdd(const QString& folder, const Choice& choice);
    bool IsScanning() const { return scanning_; }

signals:
    // After the scan's end, also when it was cut short.
    void Ended();

private:
    QWidget& window_;
    JobList& jobs_;
    QLabel& title_;
    bool scanning_ = false;
};
