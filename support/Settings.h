// The program's settings store: one INI file that the installation creates.
// Opened anew at each use and never created here, so a missing file means
// "nothing stored, nothing saved".
#pragma once

#include "EncoderConfig.h"

#include <QString>

#include <memory>
#include <optional>

class QSettings;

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

    Settings(Settings&&) noexcept;
    Settings& operator=(Settings&&) noexcept;
    ~Settings();

    bool Has(const QString& name) const;

    // A value of the wrong kind raises EConvertError.
    int ReadInteger(const QString& name) const;
    bool ReadBool(const QString& name) const;
    QString ReadString(const QString& name) const;

    // Writes nothing when the store was opened for reading.
    void WriteInteger(const QString& name, int value);
    void WriteBool(const QString& name, bool value);
    void WriteString(const QString& name, const QString& value);

    // Fills stored value by value in start-up order, so a value of the wrong
    // kind leaves the ones before it filled when EConvertError is raised. The
    // VBR values are read only when VBR ends up on (vbrByDefault: the built-in
    // block's state).
    void ReadEncoderSettings(StoredEncoderSettings& stored, bool vbrByDefault) const;

private:
    Settings(std::unique_ptr<QSettings> store, Access access);

    std::unique_ptr<QSettings> store_;
    Access access_;
};
