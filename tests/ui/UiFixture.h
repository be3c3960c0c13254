// A fresh settings folder and data folder per test, and questions answered
// without a display.
#pragma once

#include "Debug.h"
#include "Main.h"
#include "Named.h"

#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AskedQuestion {
    std::string caption;
    std::string text;
    QuestionIcon icon = QuestionIcon::Error;
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the settings file with Default= the data folder and these lines
    // under [General], verbatim ("Bitrate", "abc" gives Bitrate=abc).
    void WriteStore(const QMap<QString, QString>& values = {}, bool withDefault = true);
    QString StorePath() const;
    bool StoreExists() const;
    QString StoredValue(const QString& name) const;
    QString DataDir() const { return data_; }
    QString LogText() const;

    // Created and shown, as the program does.
    std::unique_ptr<TZOTAMain> OpenWindow();

    // Read once the run has ended; workers at once append under questionsMutex_.
    std::vector<AskedQuestion> questions;
    bool answer = true;

private:
    std::mutex questionsMutex_;
    QTemporaryDir dir_;
    QString data_;
};

// A run that only records its stop request.
class FakeRun : public EncodeRun {
public:
    void Terminate() override { terminated = true; }
    void WaitForEnd() override { waited = true; }
    std::atomic<bool> terminated{false};
    bool waited = false;
};
