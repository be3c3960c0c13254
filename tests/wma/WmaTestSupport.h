// Shared by the WMA tests: a private TMPDIR and log folder per test, an
// answered question box, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace wmatest {

// A fresh folder set as TMPDIR and as the log folder for one test; the
// question box is answered Yes and counted. Everything is undone at the end.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& Root() const { return root_; }
    const std::string& TempFolder() const { return temp_; }
    int Questions() const { return questions_; }
    std::string Log() const;
    // Names starting with "zota" in the temp folder.
    int ZotaFiles() const;

private:
    std::string root_;
    std::string temp_;
    std::string oldTmpdir_;
    bool hadTmpdir_ = false;
    int questions_ = 0;
};

// An open descriptor closed at the end of the scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

int OpenOutput(const std::string& path);
long long FileSize(int fd);
// Descriptors of this process open on a deleted file inside folder.
int DeletedFilesOpenIn(const std::string& folder);

} // namespace wmatest
