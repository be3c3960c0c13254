#include "Settings.h"

#include "Exception.h"
#include "IniText.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

namespace {

const QString DefaultValueName = QStringLiteral("Default");

[[noreturn]] void RaiseWrongKind(const QString& name)
{
    throw EConvertError("Invalid data type for '" + name.toStdString() + "'");
}

// Values stay as the file spells them until asked for; only our own reader
// turns them into text.
bool ReadStore(QIODevice& device, QSettings::SettingsMap& map)
{
    const IniEntries entries = ParseIniText(device.readAll());
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        map.insert(it.key(), it.value());
    return true;
}

bool WriteStore(QIODevice& device, const QSettings::SettingsMap& map)
{
    IniEntries entries;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QByteArray)
            entries.insert(it.key(), it.value().toByteArray());
    }
    const QByteArray text = FormatIniText(entries);
    return device.write(text) == text.size();
}

QSettings::Format StoreFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("conf"), ReadStore, WriteStore);
    return format;
}

std::optional<QString> AsText(const QVariant& value)
{
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return IniValueText(value.toByteArray());
}

} // namespace

QString Settings::FilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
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
    return Settings(std::make_unique<QSettings>(path, StoreFormat()), access);
}

QString Settings::InstallDirectory()
{
    const auto settings = Open(Access::Read);
    if (!settings || !settings->Has(DefaultValueName))
        return {};
    QString dir;
    try {
        dir = settings->ReadString(DefaultValueName);
    } catch (const EConvertError&) {
        return {};
    }
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

Settings::Settings(std::unique_ptr<QSettings> store, Access access)
    : store_(std::move(store)), access_(access)
{
}

Settings::Settings(Settings&&) noexcept = default;
Settings& Settings::operator=(Settings&&) noexcept = default;

Settings::~Settings()
{
    // Only flush what was written; a store opened for reading stays untouched.
    if (store_ && access_ == Access::ReadWrite)
        store_->sync();
}

bool Settings::Has(const QString& name) const
{
    return store_->contains(name);
}

int Settings::ReadInteger(const QString& name) const
{
    const auto text = AsText(store_->value(name));
    if (!text)
        RaiseWrongKind(name);
    bool ok = false;
    const int value = text->trimmed().toInt(&ok, 10);
    if (!ok)
        RaiseWrongKind(name);
    return value;
}

bool Settings::ReadBool(const QString& name) const
{
    // Stored as a number, non-zero is on; QSettings' own spelling is taken too.
    const auto text = AsText(store_->value(name));
    if (text) {
        const QString t = text->trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return ReadInteger(name) != 0;
}

QString Settings::ReadString(const QString& name) const
{
    const auto text = AsText(store_->value(name));
    if (!text)
        RaiseWrongKind(name);
    return *text;
}

void Settings::WriteInteger(const QString& name, int value)
{
    if (access_ == Access::ReadWrite)
        store_->setValue(name, QByteArray::number(value));
}

void Settings::WriteBool(const QString& name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

void Settings::WriteString(const QString& name, const QString& value)
{
    if (access_ == Access::ReadWrite)
        store_->setValue(name, SpellIniValue(value));
}

QStringList Settings::ReadEncoderSettings(StoredEncoderSettings& stored, bool vbrByDefault) const
{
    QStringList unreadable;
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
    if (!stored.enableVBR.value_or(vbrByDefault))
        return unreadable;
    read(Stored::VBRQuality, stored.vbrQuality);
    read(Stored::MinBitrate, stored.minBitrate);
    read(Stored::MaxBitrate, stored.maxBitrate);
    return unreadable;
}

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
        return !settings || !settings->Has(Stored::SplitEncode) ||
               settings->Read(Stored::SplitEncode) != 0;
    } catch (const EConvertError&) {
        return true; // a damaged value keeps the default
    }
}
