// The window started with an empty home folder, as after a package install
// that made no settings file: its first store makes the file, every Options
// choice survives a restart, and nothing lands in the current folder.
#include "UiFixture.h"

#include "Debug.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <optional>
#include <stdexcept>

namespace {

// An environment variable set or unset for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QByteArray>& value)
        : name_(name), old_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        Set(value);
    }
    ~ScopedEnv() { Set(old_); }

private:
    void Set(const std::optional<QByteArray>& value) const
    {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }
    const char* name_;
    std::optional<QByteArray> old_;
};

class FirstStart : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(QDir().mkpath(Home()));
        ASSERT_TRUE(QDir().mkpath(Cwd()));
        home_.emplace("HOME", Home().toUtf8());
        config_.emplace("XDG_CONFIG_HOME", std::nullopt);
        data_.emplace("XDG_DATA_HOME", std::nullopt);
        oldCwd_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(Cwd()));
        SetLogDirectory({});
    }
    void TearDown() override
    {
        QDir::setCurrent(oldCwd_);
        data_.reset();
        config_.reset();
        home_.reset();
        UiTest::TearDown();
    }
    QString Home() const { return root_.filePath(QStringLiteral("home")); }
    QString Cwd() const { return root_.filePath(QStringLiteral("cwd")); }
    QStringList InCwd() const
    {
        return QDir(Cwd()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

private:
    QTemporaryDir root_;
    QString oldCwd_;
    std::optional<ScopedEnv> home_, config_, data_;
};

} // namespace

// Without a settings file every choice was gone at the next start, and the
// log was written into the folder the program was started from.
TEST_F(FirstStart, OptionsChoicesSurviveARestartAndNothingLandsInTheCurrentFolder)
{
    const char* const options[] = {"RowOutcomes", "AllAudioFormats", "FitColumns"};
    {
        auto window = OpenWindow();
        for (const char* name : options) {
            QAction* option = Named<QAction>(*window, name);
            ASSERT_FALSE(option->isChecked()) << name;
            option->trigger();
        }
        window->ApplicationEventsException(std::runtime_error("a failure to log"));
    }
    const QString settingsPath = Home() + QStringLiteral("/.config/Tarnvale/MP3 Encoder.conf");
    ASSERT_TRUE(QFileInfo::exists(settingsPath));
    const QString dataDir = Home() + QStringLiteral("/.local/share/zota");
    EXPECT_EQ(QSettings(settingsPath, QSettings::IniFormat).value(QStringLiteral("Default")).toString(), dataDir)
        << "as an installation writes it";
    QFile log(dataDir + QStringLiteral("/zota.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "the log goes to the data folder";
    EXPECT_TRUE(log.readAll().contains("a failure to log"));
    {
        auto window = OpenWindow();
        for (const char* name : options)
            EXPECT_TRUE(Named<QAction>(*window, name)->isChecked()) << name;
        Named<QAction>(*window, "RowOutcomes")->trigger();
    }
    {
        auto window = OpenWindow();
        EXPECT_FALSE(Named<QAction>(*window, "RowOutcomes")->isChecked()) << "turned off again";
    }
    EXPECT_EQ(InCwd(), QStringList());
}
