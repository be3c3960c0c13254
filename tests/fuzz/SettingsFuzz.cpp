// Fuzzes the settings reader: any bytes as the settings file, read the way the
// program reads it at start, each stored value on its own.
#include "encoder/EncoderConfig.h"
#include "Exception.h"
#include "IniText.h"
#include "Require.h"
#include "ScratchFolder.h"
#include "Settings.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

// The settings file lives below $XDG_CONFIG_HOME, pointed at a private folder once.
class SettingsHome {
public:
    SettingsHome()
    {
        ::setenv("XDG_CONFIG_HOME", folder_.Path().c_str(), 1);
        Require(::mkdir((folder_.Path() + "/Tarnvale").c_str(), 0700) == 0, "the settings folder is made");
    }

    void Store(const uint8_t* data, size_t size)
    {
        const std::string path = folder_.Write("Tarnvale/MP3 Encoder.conf", data, size);
        // QSettings keeps a file it has read while its size and time stay: every
        // input gets a time of its own.
        const struct timespec times[2] = {{++stamp_, 0}, {stamp_, 0}};
        Require(::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0, "the settings file's time is set");
    }

private:
    ScratchFolder folder_;
    time_t stamp_ = 1000000000;
};

template <typename T>
std::optional<T> ReadIfThere(const Settings& settings, const SettingKey<T>& key)
{
    if (!settings.Has(key))
        return std::nullopt;
    try {
        return settings.Read(key);
    } catch (const EConvertError&) {
        return std::nullopt; // a damaged value keeps the built-in one
    }
}

template <typename T, size_t N>
bool InTable(T value, const std::array<T, N>& table)
{
    return std::find(table.begin(), table.end(), value) != table.end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SettingsHome home;
    home.Store(data, size);

    (void)Settings::InstallDirectory();
    (void)Settings::SplitEncodeOn();
    const std::optional<Settings> settings = Settings::Open(Settings::Access::ReadWrite);
    Require(settings.has_value(), "the settings file opens");

    StoredEncoderSettings stored;
    stored.bitrate = ReadIfThere(*settings, Stored::Bitrate);
    stored.mode = ReadIfThere(*settings, Stored::Mode);
    stored.quality = ReadIfThere(*settings, Stored::Quality);
    stored.enableVBR = ReadIfThere(*settings, Stored::EnableVBR);
    stored.vbrQuality = ReadIfThere(*settings, Stored::VBRQuality);
    stored.minBitrate = ReadIfThere(*settings, Stored::MinBitrate);
    stored.maxBitrate = ReadIfThere(*settings, Stored::MaxBitrate);
    // The start's own reading takes each value alone: no value may stop it.
    StoredEncoderSettings started;
    (void)settings->ReadEncoderSettings(started, false);
    TEncoderConfig config = DefaultEncoderConfig();
    ApplyStoredSettings(config, stored);
    // Whatever the file says, the block holds only what the encoder's tables offer.
    Require(InTable(config.dwBitrate, BitrateTable), "the bit rate is one of the table's");
    Require(config.dwMaxBitrate == 0 || InTable(config.dwMaxBitrate, BitrateTable),
            "the highest bit rate is one of the table's");
    Require(InTable(config.nMode, ModeTable), "the mode is one of the table's");
    Require(config.nPreset >= 0 && config.nPreset <= QualityCount, "the preset is known");
    Require(config.nVBRQuality >= 0 && config.nVBRQuality <= VBRQualityMax, "the VBR quality is in range");

    for (const SettingKey<int>& width : Stored::ColumnWidths)
        (void)ReadIfThere(*settings, width);
    (void)ReadIfThere(*settings, Stored::MainWidth);
    (void)ReadIfThere(*settings, Stored::MainHeight);
    (void)ReadIfThere(*settings, Stored::Folder);
    (void)ReadIfThere(*settings, Stored::PanelWidth);
    (void)ReadIfThere(*settings, Stored::WorkFolder);
    (void)ReadIfThere(*settings, Stored::Parallel);
    (void)ReadIfThere(*settings, Stored::Outcomes);
    (void)ReadIfThere(*settings, Stored::AllFormats);
    (void)ReadIfThere(*settings, Stored::FitColumns);
    (void)ReadIfThere(*settings, Stored::SplitEncode);

    // Whatever text a value holds, writing it back reads the same.
    const IniEntries entries = ParseIniText(QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                                    static_cast<qsizetype>(size)));
    for (const QByteArray& spelled : entries) {
        if (const std::optional<QString> text = IniValueText(spelled))
            Require(IniValueText(SpellIniValue(*text)) == text, "a value written back reads the same");
    }
    return 0;
}
