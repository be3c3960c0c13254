/*
 * Gives each window test its own settings and data folders inside a temporary one, and answers
 * questions by recording them and returning a preset reply. SetUp has to come before a window is
 * opened, because it points XDG_CONFIG_HOME at the temporary folder. A test then writes the store,
 * opens a window, lets it go and reads the file back.
 */
#include "UiFixture.h"

#include "Debug.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTextStream>

void UiTest::SetUp()
{
    ASSERT_TRUE(dir_.isValid());
    data_ = dir_.filePath(QStringLiteral("data"));
    QDir().mkpath(data_);
    QDir().mkpath(dir_.filePath(QStringLiteral("config/Tarnvale")));
    qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
    SetQuestionHandler([this](const std::string& caption, const std::string& text, QuestionIcon icon) {
        // Files at once: several workers may fail and ask at the same time.
        const std::lock_guard lock(questionsMutex_);
        questions.push_back({caption, text, icon});
        return answer;
    });
}

void UiTest::TearDown()
{
    // The handler holds this fixture's address, so it has to be gone before the fixture is.
    SetQuestionHandler(nullptr);
    SetLogDirectory(std::string());
}

QString UiTest::StorePath() const
{
    return dir_.filePath(QStringLiteral("config/Tarnvale/MP3 Encoder.conf"));
}

bool UiTest::StoreExists() const
{
    return QFile::exists(StorePath());
}

void UiTest::WriteStore(const QMap<QString, QString>& values, bool withDefault)
{
    QFile file(StorePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QTextStream out(&file);
    out << "[General]\n";
    if (withDefault)
        out << "Default=" << data_ << "\n";
    // Values go out unescaped, so a test can write lines QSettings itself would quote.
    for (auto it = values.begin(); it != values.end(); ++it)
        out << it.key() << "=" << it.value() << "\n";
}

QString UiTest::StoredValue(const QString& name) const
{
    QSettings settings(StorePath(), QSettings::IniFormat);
    const QVariant value = settings.value(name);
    // An entry that is present but empty gives an empty string; only an absent one gives the
    // marker.
    return value.isValid() ? value.toString() : QStringLiteral("<missing>");
}

QString UiTest::LogText() const
{
    QFile file(data_ + QStringLiteral("/zota.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

std::unique_ptr<TZOTAMain> UiTest::OpenWindow()
{
    auto window = std::make_unique<TZOTAMain>();
    window->show();
    return window;
}
