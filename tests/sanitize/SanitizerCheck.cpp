// Commits one fault of the kind named on the command line, so the sanitizer
// tree's test options can be shown to turn a report into a failing exit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

namespace {

// Two threads write one int with nothing ordering them.
int Race()
{
    int shared = 0;
    std::thread writer([&shared] { shared = 1; });
    shared = 2;
    writer.join();
    return shared == 3;
}

// Signed overflow; volatile keeps the compiler from folding it away.
int Overflow()
{
    volatile int big = std::numeric_limits<int>::max();
    const int sum = big + 1;
    return sum == 0;
}

int OutOfBounds()
{
    const auto buffer = std::make_unique<char[]>(8);
    volatile int index = 8;
    return buffer[index];
}

int Leak()
{
    // Released to nobody on purpose: the leak checker has to see it.
    void* volatile lost = std::malloc(64);
    lost = nullptr;
    return lost != nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    const char* fault = argc > 1 ? argv[1] : "";
    if (!std::strcmp(fault, "race"))
        return Race();
    if (!std::strcmp(fault, "overflow"))
        return Overflow();
    if (!std::strcmp(fault, "out-of-bounds"))
        return OutOfBounds();
    if (!std::strcmp(fault, "leak"))
        return Leak();
    std::fprintf(stderr, "usage: sanitizer_check race|overflow|out-of-bounds|leak\n");
    return 2;
}
