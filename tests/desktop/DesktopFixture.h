// Window tests of the program as a desktop citizen: a private runtime folder
// for the socket and the user's locale, both put back afterwards.
#pragma once

#include "AddFixture.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <ostream>

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

class DesktopTest : public AddTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets (or with nullopt removes) an environment variable for this test.
    void SetEnv(const char* name, std::optional<QByteArray> value);
    QString RuntimeDir() const { return runtime_.path(); }

private:
    QTemporaryDir runtime_;
    std::map<QByteArray, std::optional<QByteArray>> saved_;
};
