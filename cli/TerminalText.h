// Failures in plain English for the terminal: the engine tells what failed by
// its kind, and zota-cli words it here (the window keeps its own texts).
#pragma once

#include "encoder/run/EncodeFile.h"

#include <exception>
#include <string>

// What an errno value means, in words ("no space left on the device").
std::string SystemErrorWords(int error);

// The same for a folder that could not be made ("parent missing").
std::string FolderErrorWords(int error);

// A file's failure as "SOURCE: what happened"; a failure the front end made
// itself before the encode (Prepare) is its own text.
std::string FailureInWords(const FileFailure& failure);

// An error that ended the run rather than a file: what happened, by its kind
// when the program raised it.
std::string RaisedInWords(const std::exception& e);
