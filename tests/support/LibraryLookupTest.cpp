// Libraries found as the program loads them, seen from a copied program.
#include "LibraryLookup.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

// ---- library search and the wmvcore check, seen from a copied program -----

struct ProbeResult {
    std::string version;
    // Empty when the probe found no library.
    std::string wmvcore;
    bool core9 = false;
};

// Gives each test a fresh folder tree with the probe in bin, next to lib and elsewhere. The probe
// searches relative to its own location, so running a copy lets a test decide what lies around it.
class LibrarySearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(root.mkpath("bin"));
        ASSERT_TRUE(root.mkpath("lib"));
        ASSERT_TRUE(root.mkpath("elsewhere"));
        ASSERT_TRUE(QFile::copy(ZOTA_TEST_VERSION_PROBE, root.filePath("bin/probe")));
    }

    // The copy is named libwmvcore.so whatever version it holds. QFile::copy does not overwrite,
    // so a second library for the same folder needs the first one removed. A failed assertion ends
    // only this helper, not the calling test.
    void Place(const char* library, const QString& folder)
    {
        ASSERT_TRUE(QFile::copy(library, root.filePath(folder + "/libwmvcore.so")));
    }

    ProbeResult Run(const QString& libraryPath = {})
    {
        QProcess process;
        auto environment = QProcessEnvironment::systemEnvironment();
        // A path inherited from the surrounding shell could lead the probe to other libraries.
        environment.remove("LD_LIBRARY_PATH");
        if (!libraryPath.isEmpty())
            environment.insert("LD_LIBRARY_PATH", libraryPath);
        process.setProcessEnvironment(environment);
        process.start(root.filePath("bin/probe"), {});
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        ProbeResult result;
        // Lines are told apart by prefix, 8 characters for version= and wmvcore= and 6 for core9=;
        // the empty piece after the last newline matches none of them.
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            const QString text = QString::fromUtf8(line);
            if (text.startsWith("version="))
                result.version = text.mid(8).toStdString();
            else if (text.startsWith("wmvcore="))
                result.wmvcore = text.mid(8).toStdString();
            else if (text.startsWith("core9="))
                result.core9 = text.mid(6) == "1";
        }
        return result;
    }

    std::string PathOf(const QString& relative) const { return root.filePath(relative).toStdString(); }

    QTemporaryDir dir;
    // Must stay declared after dir, whose path it needs at construction.
    QDir root{dir.path()};
};

TEST_F(LibrarySearchTest, ProgramReadsItsOwnVersion)
{
    EXPECT_EQ(Run().version, "0.2.12 beta");
}

TEST_F(LibrarySearchTest, OwnFolderVersion9Counts)
{
    Place(ZOTA_TEST_WMVCORE9, "bin");
    const auto result = Run();
    EXPECT_EQ(result.wmvcore, PathOf("bin/libwmvcore.so"));
    EXPECT_TRUE(result.core9);
}

TEST_F(LibrarySearchTest, SiblingLibFolderVersion10Counts)
{
    Place(ZOTA_TEST_WMVCORE10, "lib");
    const auto result = Run();
    EXPECT_EQ(result.wmvcore, PathOf("lib/libwmvcore.so"));
    EXPECT_TRUE(result.core9);
}

// The first library found decides: version 8 in bin hides version 9 in lib, so the check fails
// although a suitable library exists.
TEST_F(LibrarySearchTest, OwnFolderComesBeforeLibFolder)
{
    Place(ZOTA_TEST_WMVCORE8, "bin");
    Place(ZOTA_TEST_WMVCORE9, "lib");
    const auto result = Run();
    EXPECT_EQ(result.wmvcore, PathOf("bin/libwmvcore.so"));
    EXPECT_FALSE(result.core9);
}

TEST_F(LibrarySearchTest, Version8AndUnversionedDoNotCount)
{
    Place(ZOTA_TEST_WMVCORE8, "lib");
    EXPECT_FALSE(Run().core9);
    ASSERT_TRUE(QFile::remove(root.filePath("lib/libwmvcore.so")));
    Place(ZOTA_TEST_UNVERSIONED, "lib");
    EXPECT_FALSE(Run().core9);
}

// The folder is neither bin nor lib, so only LD_LIBRARY_PATH can lead the search there.
TEST_F(LibrarySearchTest, SystemSearchFollowsLoaderPath)
{
    Place(ZOTA_TEST_WMVCORE9, "elsewhere");
    const auto result = Run(root.filePath("elsewhere"));
    EXPECT_EQ(result.wmvcore, PathOf("elsewhere/libwmvcore.so"));
    EXPECT_TRUE(result.core9);
}

// Relies on the machine having no wmvcore library of its own where the search would find it.
TEST_F(LibrarySearchTest, NoLibraryAnywhere)
{
    const auto result = Run();
    EXPECT_EQ(result.wmvcore, "");
    EXPECT_FALSE(result.core9);
}

// Runs in the test process itself, not in the probe, and needs libsndfile installed. The substring
// check leaves room for a suffix such as .so.1. An unknown name, an empty name and one containing
// a path give an empty string.
TEST(FindLibrary, SystemLibraryAndBadNames)
{
    const std::string sndfile = FindLibrary("sndfile");
    ASSERT_FALSE(sndfile.empty());
    EXPECT_EQ(sndfile.front(), '/');
    EXPECT_NE(sndfile.find("libsndfile.so"), std::string::npos);
    EXPECT_EQ(FindLibrary("zota_no_such_library"), "");
    EXPECT_EQ(FindLibrary(""), "");
    EXPECT_EQ(FindLibrary("../lib/sndfile"), "");
}

} // namespace
