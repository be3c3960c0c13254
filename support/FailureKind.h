// What went wrong with one file, as the engine tells it: each front end puts
// it in its own words from this, never from the text of a message.
#pragma once

enum class FailureKind {
    None,         // nothing failed
    Open,         // the source cannot be opened, or no reader takes it
    Read,         // the source could not be read to its end
    Damaged,      // its audio cannot be decoded, or it holds none
    CutShort,     // it ends before what it announces, or holds more than it declares
    Encoder,      // the MP3 encoder failed on a chunk
    Refused,      // the MP3 encoder refused the settings
    Flush,        // the MP3 encoder failed at the end of the file
    Write,        // the MP3 could not be written
    LastWrite,    // the end of the MP3 could not be written
    Folder,       // the output's folder cannot be created
    Output,       // the MP3 cannot be made, finished or given its name
    Tags,         // the source's tags cannot be read or written into the MP3
    Verify,       // the finished MP3, decoded back, does not match its source
    Clash,        // the output is the source, another file's output, or not a file
    Prepare,      // the front end refused the file before its encode
    Stopped,      // a stop came before the file ended
    ProgramFault, // an error nobody foresaw
};
