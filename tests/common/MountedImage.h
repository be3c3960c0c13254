// A small file system image made and mounted for one test: vfat (the
// kernel's, or through FUSE where the kernel has none) or exFAT through FUSE,
// the file systems of USB sticks, cards and phones. Mounting needs root.
#pragma once

#include <string>
#include <vector>

namespace zota::test {

enum class ImageKind { Vfat, ExfatFuse };

class MountedImage {
public:
    // Makes the image and the mount point inside folder, which outlives this.
    MountedImage(ImageKind kind, const std::string& folder);
    ~MountedImage();
    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;

    bool Mounted() const { return mounted_; }
    // Not mounted: true when this machine cannot mount at all (not root, no
    // loop or FUSE device, tools missing outside CI), so the test is skipped;
    // false when it should have worked, so the test fails.
    bool Unavailable() const { return unavailable_; }
    // Why it is not mounted, naming what was missing or the command that failed.
    const std::string& Reason() const { return reason_; }
    // The mounted file system's top folder.
    const std::string& Root() const { return root_; }

private:
    void Mount(ImageKind kind);
    bool MountVfat();
    bool MountExfatFuse();
    bool NoTool(const std::string& tool);
    bool Missing(const std::string& why);
    bool Broken(const std::string& why);
    bool Run(const std::string& tool, const std::vector<std::string>& args);

    std::string image_;
    std::string root_;
    std::string loop_; // the loop device attached by hand, if any
    std::string reason_;
    bool mounted_ = false;
    bool unavailable_ = false;
};

} // namespace zota::test
