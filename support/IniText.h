// The settings file's text, read and written by our own code: the INI spelling
// Qt's own format uses, but no value is ever handed to Qt's binary decoders
// ("@Variant(...)"), whose sizes come from the file.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// Each value as the file spells it, keyed "name" in [General] and
// "Section/name" elsewhere; untouched values are written back byte for byte.
using IniEntries = QMap<QString, QByteArray>;

IniEntries ParseIniText(const QByteArray& file);
QByteArray FormatIniText(const IniEntries& entries);

// The text a stored value spells, a list's items joined by commas as one line;
// empty for the forms that are not text (variants, sizes, invalid values).
std::optional<QString> IniValueText(const QByteArray& spelled);
// How a text is spelled so that IniValueText gives it back, as Qt spells it.
QByteArray SpellIniValue(const QString& text);
