// The translator that applies a language file's elements to windows.
#pragma once

#include "LanguageFile.h"

#include <QDomElement>
#include <QString>

class QObject;

// Applies one element of a language file to a window and its components, by the
// names of their Qt properties (or the toolkit names a language file uses).
class TObjectTranslate {
public:
    explicit TObjectTranslate(const QDomElement& element);  // a null element translates nothing

    void TranslateForm(QObject* window) const;  // nullptr: nothing
    void TranslateObject(QObject* object, const QDomElement& element) const;
    void TranslateComponents(QObject* object, const QDomElement& list) const;
    void TranslateCollection(QObject* owner, const QString& collectionName,
                             const QDomElement& collectionElement) const;
    QString GetVariable(const QString& name) const;  // "" when missing

private:
    QDomElement element_;  // not owned: a node of the caller's LanguageFile
};
