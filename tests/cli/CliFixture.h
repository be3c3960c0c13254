// A fixture that runs zota-cli as a process inside a temporary folder, with
// its settings read from that folder instead of the user's.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

struct CliRun {
    int exitCode = -1; // -1 when the process crashed or did not finish in time
    std::string out;
    std::string err;
};

class CliFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // name inside the test's temporary folder.
    std::string Path(const std::string& name) const;

    // A 16-bit WAV tone at 44.1 kHz; missing folders are created.
    std::string Tone(const std::string& name, double seconds = 0.5, int channels = 2,
                     double frequency = 440);

    void StoreSettings(const std::string& body);

    // The environment zota-cli runs in: settings from the test's folder.
    QProcessEnvironment Environment() const;

    // Starts zota-cli in process; the caller waits for it.
    void Start(QProcess& process, const QStringList& args) const;

    // Runs zota-cli to its end; a process still running after timeoutMs is
    // killed and counts as a failed expectation.
    CliRun Cli(const QStringList& args, int timeoutMs = 120000) const;

    static CliRun Finish(QProcess& process, int timeoutMs);

    static QString Q(const std::string& s) { return QString::fromStdString(s); }

    static std::string Contents(const std::string& path);

    QTemporaryDir dir_;
};
