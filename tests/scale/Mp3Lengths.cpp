// Decodes each MP3 named on standard input (one path a line) and prints its
// length in frames after gapless trimming, or "error" and why: one process for
// a whole library, where a decoder program per file would take minutes.
#include "TestAudio.h"

#include <iostream>
#include <string>

int main()
{
    int failures = 0;
    for (std::string path; std::getline(std::cin, path);) {
        const zota::test::DecodedAudio audio = zota::test::DecodeAudio(path);
        if (audio.ok) {
            std::cout << audio.frames << ' ' << audio.channels << ' ' << path << '\n';
        } else {
            std::cout << "error " << path << ": " << audio.error << '\n';
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
