// Run as a child by the tests: reports what the utilities see from this
// executable's own location and environment.
#include "LibraryLookup.h"
#include "VersionText.h"

#include <cstdio>

int main()
{
    std::printf("version=%s\n", BuildVersionString().c_str());
    std::printf("wmvcore=%s\n", FindLibrary("wmvcore").c_str());
    std::printf("core9=%d\n", HasWindowsMediaCore9() ? 1 : 0);
    return 0;
}
