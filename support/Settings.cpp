/*
 * Keeps the program's stored values in memory between opening the settings file and destroying the
 * object. Open parses the file into entries_, typed reads decode from there, and writes go both
 * there and to changed_. The destructor of a store opened for writing reads the file again, lays
 * changed_ over it and replaces it, so nothing reaches the disk before then. Reads raise
 * EConvertError for a missing value as well as a malformed one, so callers ask Has first or catch
 * it.
 */
#include "Settings.h"

#include "Exception.h"
#include "IniText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace {

[[noreturn]] void RaiseWrongKind(const QString& name)
{
    throw EConvertError("Invalid data type for '" + name.toStdString() + "'");
}

// The whole file is small: read at once, kept as spelled.
std::optional<IniEntries> ReadEntries(const QString& path)
{
    QFile file(path);
    // Nothing means the file could not be opened; an empty file gives an empty map instead.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ParseIniText(file.readAll());
}

// An absent value and one that is not text both come out as nothing, so the readers handle them
// alike.
std::optional<QString> AsText(const std::optional<QByteArray>& spelled)
{
    return spelled ? IniValueText(*spelled) : std::nullopt;
}

} // namespace

QString Settings::FilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an unset one, so the path does not depend on the
    // working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Tarnvale/MP3 Encoder.conf");
}

std::optional<Settings> Settings::Open(Access access)
{
    const QString path = FilePath();
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return std::nullopt;
    if (access == Access::ReadWrite && !info.isWritable())
        return std::nullopt;
    std::optional<IniEntries> entries = ReadEntries(path);
    if (!entries)
        return std::nullopt;
    return Settings(path, std::move(*entries), access);
}

QString Settings::InstallDirectory()
{
    const auto settings = Open(Access::Read);
    if (!settings || !settings->Has(Stored::DataFolder))
        return {};
    QString dir;
    try {
        dir = settings->Read(Stored::DataFolder);
    } catch (const EConvertError&) {
        return {};
    }
    // "/opt/x//" becomes "/opt/x", while the root "/" keeps its only character.
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

Settings::Settings(QString path, IniEntries entries, Access access)
    : path_(std::move(path)), entries_(std::move(entries)), access_(access)
{
}

Settings::Settings(Settings&&) noexcept = default;
Settings& Settings::operator=(Settings&&) noexcept = default;

Settings::~Settings()
{
    // Only what was written goes back; a store opened for reading stays untouched.
    if (access_ == Access::ReadWrite && !changed_.isEmpty() && !path_.isEmpty())
        Save();
}

void Settings::Save() const
{
    // Values another program stored since the opening are kept; ours go over them.
    std::optional<IniEntries> entries = ReadEntries(path_);
    if (!entries)
        return; // gone meanwhile: never created here
    for (auto it = changed_.cbegin(); it != changed_.cend(); ++it)
        entries->insert(it.key(), it.value());
    const QFileInfo info(path_);
    // For a link its target is named, so the settings are replaced where they live and the link
    // stays.
    QSaveFile file(info.isSymLink() ? info.canonicalFilePath() : path_);
    // If no temporary file can be made in the folder, the file is written in place, without the
    // all-or-nothing replacement.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(FormatIniText(*entries));
    // The new text takes the old file's place only here; after a failed write to the temporary
    // file, commit leaves the old one standing.
    file.commit();
}

std::optional<QByteArray> Settings::Spelled(const QString& name) const
{
    const auto it = entries_.constFind(name);
    return it == entries_.cend() ? std::nullopt : std::optional<QByteArray>(*it);
}

void Settings::Store(const QString& name, const QByteArray& spelled)
{
    if (access_ != Access::ReadWrite)
        return;
    // entries_ lets later reads of this object see the value; changed_ tells Save which values are
    // ours to lay over the file.
    entries_.insert(name, spelled);
    changed_.insert(name, spelled);
}

bool Settings::Has(const QString& name) const
{
    return entries_.contains(name);
}

int Settings::ReadInteger(const QString& name) const
{
    const auto text = AsText(Spelled(name));
    if (!text)
        RaiseWrongKind(name);
    bool ok = false;
    // The whole text must be a decimal number within int's range: "010" gives 10, while "0x10",
    // "1.5" and an empty text raise.
    const int value = text->trimmed().toInt(&ok, 10);
    if (!ok)
        RaiseWrongKind(name);
    return value;
}

bool Settings::ReadBool(const QString& name) const
{
    // Stored as a number, non-zero is on; Qt's own spelling (true, false) is taken too.
    const auto text = AsText(Spelled(name));
    if (text) {
        const QString t = text->trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    // Everything else is left to ReadInteger: "2" is on, "0" is off, and "yes" or a missing value
    // raises.
    return ReadInteger(name) != 0;
}

QString Settings::ReadString(const QString& name) const
{
    const auto text = AsText(Spelled(name));
    if (!text)
        RaiseWrongKind(name);
    return *text;
}

void Settings::WriteInteger(const QString& name, int value)
{
    Store(name, QByteArray::number(value));
}

void Settings::WriteBool(const QString& name, bool value)
{
    // Goes out in the number form that ReadBool takes.
    WriteInteger(name, value ? 1 : 0);
}

void Settings::WriteString(const QString& name, const QString& value)
{
    Store(name, SpellIniValue(value));
}

QStringList Settings::ReadEncoderSettings(StoredEncoderSettings& stored, bool vbrByDefault) const
{
    QStringList unreadable;
    // An absent or unreadable value leaves into as the caller set it; only the unreadable one is
    // reported by name.
    const auto read = [this, &unreadable](const auto& key, auto& into) {
        if (!Has(key))
            return;
        try {
            into = Read(key);
        } catch (const EConvertError&) {
            unreadable << QString(key.name);
        }
    };
    read(Stored::Bitrate, stored.bitrate);
    read(Stored::Mode, stored.mode);
    read(Stored::Quality, stored.quality);
    read(Stored::EnableVBR, stored.enableVBR);
    // EnableVBR has to be read before this test. If it was absent or unreadable and the caller
    // left it empty, vbrByDefault decides.
    if (!stored.enableVBR.value_or(vbrByDefault))
        return unreadable;
    read(Stored::VBRQuality, stored.vbrQuality);
    read(Stored::MinBitrate, stored.minBitrate);
    read(Stored::MaxBitrate, stored.maxBitrate);
    return unreadable;
}

// The VBR values are stored even when choice.vbr is off, so they are there again once VBR is
// turned on, though ReadEncoderSettings passes over them until then.
void Settings::WriteEncoderSettings(const DialogEncoderChoice& choice)
{
    Write(Stored::Mode, choice.mode);
    Write(Stored::Bitrate, choice.bitrate);
    Write(Stored::Quality, choice.quality);
    Write(Stored::EnableVBR, choice.vbr);
    Write(Stored::VBRQuality, choice.vbrQuality);
    Write(Stored::MinBitrate, choice.minBitrate);
    Write(Stored::MaxBitrate, choice.maxBitrate);
}

bool Settings::SplitEncodeOn()
{
    try {
        const auto settings = Open(Access::Read);
        // The checks run in order, so Read is reached only with an open store that has the value;
        // only a stored 0 turns splitting off.
        return !settings || !settings->Has(Stored::SplitEncode) ||
               settings->Read(Stored::SplitEncode) != 0;
    } catch (const EConvertError&) {
        return true; // a damaged value keeps the default
    }
}
