// The program's settings store: one INI file that the installation creates.
// Opened anew at each use; a missing file means "nothing stored", until the
// program's first store creates it as the installation would (OpenToStore).
#pragma once

#include "EncoderChoices.h"
#include "IniText.h"

#include <QString>
#include <QStringList>

#include <optional>

// A stored value's name and kind. Every name the program stores is below, so
// a name and the way its value is written live in one place.
template <typename T>
struct SettingKey {
    QLatin1String name;
};

namespace Stored {
// The unnamed value: the installation (data) directory.
inline constexpr SettingKey<QString> DataFolder{QLatin1String("Default")};
// The window's layout.
inline constexpr SettingKey<int> MainWidth{QLatin1String("MWidth")};
inline constexpr SettingKey<int> MainHeight{QLatin1String("MHeight")};
inline constexpr SettingKey<QString> Folder{QLatin1String("Dir")};
inline constexpr SettingKey<int> PanelWidth{QLatin1String("DPWidth")};
inline constexpr SettingKey<QString> WorkFolder{QLatin1String("WorkDir")};
// The job list's column widths, Name first.
inline constexpr SettingKey<int> ColumnWidths[] = {
    {QLatin1String("Column0")}, {QLatin1String("Column1")}, {QLatin1String("Column2")},
    {QLatin1String("Column3")}, {QLatin1String("Column4")}, {QLatin1String("Column5")}};
// How many files a run encodes side by side; 1 when absent.
inline constexpr SettingKey<int> Parallel{QLatin1String("Parallel")};
// Outcome texts on the rows and completed rows passed over; off when absent.
inline constexpr SettingKey<bool> Outcomes{QLatin1String("Outcomes")};
// Every audio format in the file dialog and the panel's scan; off when absent.
inline constexpr SettingKey<bool> AllFormats{QLatin1String("AllFormats")};
// Options > ReplayGain: off (0, when absent), track (1) or album (2) gain
// measured and written.
inline constexpr SettingKey<int> ReplayGain{QLatin1String("ReplayGain")};
// Options > Names from tags...: each MP3's path below its destination folder
// from its source's tags, as zota-cli's --name; empty when absent: the designed names.
inline constexpr SettingKey<QString> NameTemplate{QLatin1String("NameTemplate")};
// Options > Existing MP3: overwrite (0, when absent), skip (1) or keep both (2).
inline constexpr SettingKey<int> Existing{QLatin1String("Existing")};
// Options > Notify when a run ends: on when absent.
inline constexpr SettingKey<bool> Notify{QLatin1String("Notify")};
// Options > Verify each MP3: decoded back and held against its source before
// it takes its name; off when absent.
inline constexpr SettingKey<bool> Verify{QLatin1String("Verify")};
// Name and paths share the list's spare width; off when absent.
inline constexpr SettingKey<bool> FitColumns{QLatin1String("FitColumns")};
// The encoder defaults, as table positions.
inline constexpr SettingKey<int> Bitrate{QLatin1String("Bitrate")};
inline constexpr SettingKey<int> Mode{QLatin1String("SMode")};
inline constexpr SettingKey<int> Quality{QLatin1String("Quality")};
inline constexpr SettingKey<bool> EnableVBR{QLatin1String("EnableVBR")};
inline constexpr SettingKey<int> VBRQuality{QLatin1String("VBRQuality")};
inline constexpr SettingKey<int> MinBitrate{QLatin1String("MinBitrate")};
inline constexpr SettingKey<int> MaxBitrate{QLatin1String("MaxBitrate")};
// 0: every file on one encoder; otherwise a long file may be split across cores.
inline constexpr SettingKey<int> SplitEncode{QLatin1String("SplitEncode")};
// File > Mirror a library...: the dialog's last confirmed choices.
inline constexpr SettingKey<QString> MirrorSource{QLatin1String("MirrorSource")};
inline constexpr SettingKey<QString> MirrorDestination{QLatin1String("MirrorDestination")};
inline constexpr SettingKey<int> MirrorBitrate{QLatin1String("MirrorBitrate")};
inline constexpr SettingKey<int> MirrorMode{QLatin1String("MirrorMode")};
inline constexpr SettingKey<bool> MirrorNamesFromTags{QLatin1String("MirrorNamesFromTags")};
inline constexpr SettingKey<QString> MirrorNameTemplate{QLatin1String("MirrorNameTemplate")};
inline constexpr SettingKey<bool> MirrorPrune{QLatin1String("MirrorPrune")};
} // namespace Stored

class Settings {
public:
    enum class Access { Read, ReadWrite };

    // $XDG_CONFIG_HOME/Tarnvale/MP3 Encoder.conf (~/.config when unset).
    static QString FilePath();

    // Empty when the file does not exist (or, for ReadWrite, cannot be written).
    static std::optional<Settings> Open(Access access);

    // The unnamed value: the installation (data) directory, without a trailing
    // separator. Empty when the store or the value is missing.
    static QString InstallDirectory();

    // For a store: Open(ReadWrite), after creating the file as an
    // installation does (the unnamed value naming the default data
    // directory) when there is none yet. SettingsFirstStore.cpp.
    static std::optional<Settings> OpenToStore();
    // InstallDirectory(), or the default data directory when that is empty.
    static QString DataDirectory();

    Settings(Settings&&) noexcept;
    Settings& operator=(Settings&&) noexcept;
    ~Settings();

    bool Has(const QString& name) const;
    template <typename T>
    bool Has(const SettingKey<T>& key) const
    {
        return Has(QString(key.name));
    }

    // A value of the wrong kind raises EConvertError.
    int Read(const SettingKey<int>& key) const { return ReadInteger(key.name); }
    bool Read(const SettingKey<bool>& key) const { return ReadBool(key.name); }
    QString Read(const SettingKey<QString>& key) const { return ReadString(key.name); }
    void Write(const SettingKey<int>& key, int value) { WriteInteger(key.name, value); }
    void Write(const SettingKey<bool>& key, bool value) { WriteBool(key.name, value); }
    void Write(const SettingKey<QString>& key, const QString& value) { WriteString(key.name, value); }
    // Options beyond the window's design stay out of the file until the user
    // moves them off their default; once there, they are kept up to date.
    template <typename T>
    void WriteOnceChosen(const SettingKey<T>& key, const T& value, const T& byDefault)
    {
        if (Has(key) || value != byDefault)
            Write(key, value);
    }

    // A value of the wrong kind raises EConvertError.
    int ReadInteger(const QString& name) const;
    bool ReadBool(const QString& name) const;
    QString ReadString(const QString& name) const;

    // Writes nothing when the store was opened for reading.
    void WriteInteger(const QString& name, int value);
    void WriteBool(const QString& name, bool value);
    void WriteString(const QString& name, const QString& value);

    // Fills stored value by value in start-up order. A value of the wrong kind
    // is left out alone, as if absent, and its name returned; the others are
    // read all the same. The VBR values are read only when VBR ends up on
    // (vbrByDefault: the built-in block's state).
    QStringList ReadEncoderSettings(StoredEncoderSettings& stored, bool vbrByDefault) const;
    // Stored SplitEncode, on when absent or unreadable.
    static bool SplitEncodeOn();

    // What the settings dialog stores when confirmed for the defaults.
    void WriteEncoderSettings(const DialogEncoderChoice& choice);

private:
    Settings(QString path, IniEntries entries, Access access);
    std::optional<QByteArray> Spelled(const QString& name) const;
    void Store(const QString& name, const QByteArray& spelled);
    void Save() const;

    QString path_;
    IniEntries entries_;
    IniEntries changed_; // what this opening wrote, laid over the file at the end
    Access access_;
};
