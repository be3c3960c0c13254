// Assigning a language file's text to an object's property, by the names the
// file uses: a Qt property of that name (any letter case) or a toolkit alias.
#pragma once

#include <QString>

class QObject;

// Returns false when the object has no property of that name (the caller skips
// it). Throws EConvertError when the text does not convert to the property's
// kind or the property holds an object or a list, Exception when it is read-only.
bool AssignPublishedProperty(QObject* object, const QString& name, const QString& value);
