// Where the program keeps its own files (the log, a language file of the
// user's) when the settings file names no directory: the user's data folder.
#pragma once

#include <QString>

// $XDG_DATA_HOME/zota, or ~/.local/share/zota when that is unset or relative.
QString DefaultDataDirectory();

// Creates the folder and the missing ones above it, each new one for the
// user alone; true when it is there as a folder afterwards.
bool MakeUserFolder(const QString& folder);
