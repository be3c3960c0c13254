// Failure reasons in plain English for the terminal: the encoder keeps the
// texts the window shows, and zota-cli words them here.
#pragma once

#include <exception>
#include <string>

// What an errno value means, in words ("no space left on the device").
std::string SystemErrorWords(int error);

// The same for a folder that could not be made ("parent missing").
std::string FolderErrorWords(int error);

// The failure that e raised while source was encoded into output, as
// "SOURCE: what happened", without exception class names.
std::string FailureInWords(const std::exception& e, const std::string& source,
                           const std::string& output);

// A failure reason that names its file already, with the encoder's own
// texts and exception class names replaced by words.
std::string ReasonInWords(std::string reason);
