// Which language file the window applies: the data directory's own
// language.xml, else the shipped file of the user's language.
#pragma once

#include <QString>

// The language of the user's messages from the environment (LC_ALL, then
// LC_MESSAGES, then LANG, as the C library reads them): "de_DE" for
// de_DE.UTF-8@euro. Empty for C, POSIX, unset or anything that is not a
// plain language name, so it can never name a path.
QString MessagesLocaleName();

// Where the shipped language files are: <program folder>/<data>/languages.
QString ShippedLanguageFolder();

// dataDir/language.xml when it exists; else shipped/<ll_CC>.xml or
// shipped/<ll>.xml for the locale name when one exists; else empty.
QString ChooseLanguageFile(const QString& dataDir, const QString& shippedFolder,
                           const QString& localeName);
