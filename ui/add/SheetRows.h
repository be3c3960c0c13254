// The rows of paths that may hold cue sheets: a sheet is its tracks, one row
// each, and the images of the sheets among them are no rows of their own.
#pragma once

#include <QStringList>

// The paths as rows take them, in order; a sheet that gives no tracks is
// logged, naming it and why, and adds nothing.
QStringList RowSources(const QStringList& paths);
