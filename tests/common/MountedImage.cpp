/*
 * Formats a file system image and mounts it by running the system's own tools as child processes,
 * then unmounts it on destruction. The constructor calls Mount, which checks for root and the mkfs
 * tool, makes and formats the image, and passes on to MountVfat or MountExfatFuse. Missing and
 * Broken both record why a step failed and return false, so callers can return their result
 * directly. reason_ also carries the output of the last successful Run, so it must be read before
 * the next one.
 */
#include "MountedImage.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace zota::test {

namespace {

// 48 MiB. The size is set with ftruncate, so no blocks are written for it up front.
constexpr off_t ImageBytes = 48 << 20;

// The tool's path in the usual places, or empty.
std::string FindTool(const std::string& name)
{
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/", "/usr/local/sbin/",
                               "/usr/local/bin/"}) {
        const std::string path = folder + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// A line of /proc/filesystems is "nodev" or nothing, a tab, then the type. The type must therefore
// end the line and follow a tab: "vfat" matches "\tvfat" but not "\tmyvfat". A module that is not
// loaded is not listed.
bool KernelHas(const std::string& type)
{
    std::ifstream list("/proc/filesystems");
    std::string line;
    while (std::getline(list, line))
        if (line.size() >= type.size() && line.compare(line.size() - type.size(), type.size(), type) == 0 &&
            (line.size() == type.size() || line[line.size() - type.size() - 1] == '\t'))
            return true;
    return false;
}

bool InCi()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

} // namespace

MountedImage::MountedImage(ImageKind kind, const std::string& folder)
    : image_(folder + "/image.img"), root_(folder + "/mounted")
{
    Mount(kind);
}

// Unmounting comes first because the loop device is in use until then. loop_ is set only for
// exFAT, and is detached even when the mount after it failed.
MountedImage::~MountedImage()
{
    // A plain unmount fails while something still uses the mount; the lazy one takes it out of the
    // tree at once.
    if (mounted_ && ::umount2(root_.c_str(), 0) != 0)
        ::umount2(root_.c_str(), MNT_DETACH);
    if (!loop_.empty())
        Run("losetup", {"-d", loop_});
}

bool MountedImage::Missing(const std::string& why)
{
    unavailable_ = true;
    reason_ = why;
    return false;
}

// Clears unavailable_, so a real failure makes the test fail rather than be skipped.
bool MountedImage::Broken(const std::string& why)
{
    unavailable_ = false;
    reason_ = why;
    return false;
}

// Runs an administration tool, its output kept for the reason. The output
// goes to a file, not a pipe: a FUSE driver's daemon may hold on to it.
bool MountedImage::Run(const std::string& tool, const std::vector<std::string>& args)
{
    const std::string path = FindTool(tool);
    if (path.empty())
        return Broken(tool + " not found");
    // Truncated by each Run, so it holds the output of one command only.
    const std::string log = image_ + ".log";
    const pid_t child = ::fork();
    // The child leaves by exec or _exit, so it never runs the parent's destructors or flushes its
    // buffers a second time.
    if (child == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0)
            ::_exit(126);
        ::dup2(out, 1);
        ::dup2(out, 2);
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    // A failed fork, death by signal and a non-zero exit code all count as failure.
    const bool ran = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                     WEXITSTATUS(status) == 0;
    std::ostringstream output;
    output << std::ifstream(log).rdbuf();
    if (!ran) {
        std::string command = tool;
        for (const std::string& arg : args)
            command += " " + arg;
        return Broken(command + " failed: " + output.str());
    }
    // Tools that answer on standard output (losetup --show) are asked for it.
    reason_ = output.str();
    return true;
}

// Missing outside CI, broken in it: CI installs every tool (scripts/deps).
bool MountedImage::NoTool(const std::string& tool)
{
    const std::string why = tool + " is missing (scripts/deps installs it)";
    return InCi() ? Broken(why) : Missing(why);
}

bool MountedImage::MountVfat()
{
    const bool loop = ::access("/dev/loop-control", F_OK) == 0;
    const bool fuse = ::access("/dev/fuse", F_OK) == 0;
    if (!loop && !fuse)
        return Missing("this machine has neither loop devices nor FUSE");
    std::string kernel;
    if (loop) {
        if (Run("mount", {"-t", "vfat", "-o", "loop", image_, root_}))
            return true;
        // Kept aside, since the next failure overwrites reason_.
        kernel = reason_;
    }
    // A kernel without vfat (as in many containers) still has FUSE.
    if (!fuse)
        return Broken(kernel);
    // With no FUSE driver to fall back on, a kernel that does list vfat should have mounted the
    // image.
    if (FindTool("fusefat").empty())
        return KernelHas("vfat") ? Broken(kernel) : NoTool("fusefat (this kernel has no vfat)");
    if (Run("fusefat", {"-o", "rw+", image_, root_}))
        return true;
    return Broken(kernel.empty() ? reason_ : kernel + "; then " + reason_);
}

bool MountedImage::MountExfatFuse()
{
    if (FindTool("mount.exfat-fuse").empty())
        return NoTool("mount.exfat-fuse");
    if (::access("/dev/fuse", F_OK) != 0)
        return Missing("this machine has no FUSE (/dev/fuse)");
    if (::access("/dev/loop-control", F_OK) != 0)
        return Missing("this machine has no loop devices (/dev/loop-control)");
    // Run as root, the FUSE driver wants a block device.
    if (!Run("losetup", {"--find", "--show", image_}))
        return false;
    // losetup answers "/dev/loop0\n"; the newline is cut off. Storing the name before the mount
    // lets the destructor detach the device either way.
    loop_ = reason_.substr(0, reason_.find('\n'));
    return Run("mount.exfat-fuse", {loop_, root_});
}

void MountedImage::Mount(ImageKind kind)
{
    if (::geteuid() != 0) {
        Missing("mounting a file system image needs root");
        return;
    }
    const std::string maker = kind == ImageKind::Vfat ? "mkfs.vfat" : "mkfs.exfat";
    if (FindTool(maker).empty()) {
        NoTool(maker);
        return;
    }
    std::error_code ec;
    fs::create_directories(root_, ec);
    const int image = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (image < 0 || ::ftruncate(image, ImageBytes) != 0) {
        if (image >= 0)
            ::close(image);
        Broken("cannot make the image " + image_);
        return;
    }
    ::close(image);
    if (!Run(maker, {image_}))
        return;
    mounted_ = kind == ImageKind::Vfat ? MountVfat() : MountExfatFuse();
    // Drops the tool output that the last successful Run left there.
    if (mounted_)
        reason_.clear();
}

} // namespace zota::test
