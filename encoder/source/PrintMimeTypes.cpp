// Prints the MIME types the readers declare, one a line, for the build to
// write them into the desktop entry and the AppStream file: the desktop offers
// ZOTA for exactly what the list of readers reads.
#include "AudioFormats.h"

#include <cstdio>

int main()
{
    for (const std::string& type : SourceMimeTypes())
        std::printf("%s\n", type.c_str());
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
