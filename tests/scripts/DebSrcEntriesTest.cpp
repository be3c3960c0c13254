// The deb-src entries scripts/deps adds for apt-get source, made from an apt
// folder of the test's own: only the release's enabled deb entries, each as
// it is but for its type, nothing when source entries exist, and no hang or
// stray entry from a line apt would refuse.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the script on a throwaway apt folder and compares what it prints with the stanzas a table
// row expects. Each row's files are written first, then the folder is read into a map, the script
// is run with the folder and the release name bookworm, and the folder is read again to show that
// nothing in it changed. Several rows share one input text and one expected text, so a change to
// either shared text affects them all.
struct EntriesCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files; // below the apt folder
    const char* expected;
};

// GoogleTest finds this by the argument's type when it prints a parameter; without it the report
// would show the struct's raw bytes.
void PrintTo(const EntriesCase& c, std::ostream* out)
{
    *out << c.name;
}

// The comment line inside the first stanza has no counterpart in the expected output, so it must
// be skipped without ending the stanza.
constexpr const char* Debian =
    "Types: deb\n"
    "# a snapshot of the archive\n"
    "URIs: http://archive.invalid/debian\n"
    "Suites: bookworm bookworm-updates\n"
    "Components: main\n"
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n"
    "\n"
    "Types: deb\n"
    "URIs: http://archive.invalid/debian-security\n"
    "Suites: bookworm-security\n"
    "Components: main\n"
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n";

// Same stanzas in the same order, with only the type changed and the comment gone.
constexpr const char* DebianSources =
    "Types: deb-src\n"
    "URIs: http://archive.invalid/debian\n"
    "Suites: bookworm bookworm-updates\n"
    "Components: main\n"
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n"
    "\n"
    "Types: deb-src\n"
    "URIs: http://archive.invalid/debian-security\n"
    "Suites: bookworm-security\n"
    "Components: main\n"
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n";

// Suites decide what belongs to the release: bookworm and bookworm-security count, while nodistro,
// bullseye and cloud-sdk-bookworm do not, though the last ends in the release's name. In one-line
// entries signed-by becomes a Signed-By field, arch is dropped and a trailing carriage return must
// not reach the components. The deb-src entry in zota-deb-src.sources does not count as an
// existing source entry, or that row would expect nothing.
const EntriesCase EntriesCases[] = {
    {"Deb822StanzasOfTheRelease", {{"sources.list.d/debian.sources", Debian}}, DebianSources},
    {"OtherReleasesDisabledAndSetAsideFilesLeftOut",
     {{"sources.list.d/debian.sources", Debian},
      {"sources.list.d/vendor.sources",
       "Types: deb\nURIs: https://vendor.invalid/apt\nSuites: nodistro\nComponents: main\n\n"
       "Types: deb\nURIs: http://archive.invalid/debian\nSuites: bookworm-backports\n"
       "Components: main\nEnabled: no\n\n"
       "Types: deb\nURIs: http://old.invalid/debian\nSuites: bullseye\nComponents: main\n"},
      {"sources.list.d/cloud.list.disabled", "deb http://cloud.invalid/apt bookworm main\n"},
      {"sources.list.d/zota-deb-src.sources", "Types: deb-src\nURIs: http://stale.invalid\n"}},
     DebianSources},
    {"OneLineEntriesWithTheirKey",
     {{"sources.list",
       "# deb http://commented.invalid/debian bookworm main\n"
       "deb [arch=amd64 signed-by=/usr/share/keyrings/k.gpg] http://a.invalid/debian bookworm main contrib\r\n"
       "deb http://a.invalid/debian-security bookworm-security main\n"
       "deb http://b.invalid/apt cloud-sdk-bookworm main\n"}},
     "Types: deb-src\nURIs: http://a.invalid/debian\nSuites: bookworm\nComponents: main contrib\n"
     "Signed-By: /usr/share/keyrings/k.gpg\n\n"
     "Types: deb-src\nURIs: http://a.invalid/debian-security\nSuites: bookworm-security\n"
     "Components: main\n"},
    {"LinesAptWouldRefuseGiveNothing",
     {{"sources.list",
       "deb [arch=amd64 signed-by=/k.gpg http://a.invalid/debian bookworm main\n"
       "deb http://a.invalid/debian bookworm\n"
       "deb\n"}},
     ""},
    {"SourceEntriesOfItsOwnAreKept",
     {{"sources.list.d/debian.sources", Debian},
      {"sources.list", "deb-src http://a.invalid/debian bookworm main\n"}},
     ""},
    {"Deb822SourceStanzaIsKept",
     {{"sources.list.d/debian.sources",
       "Types: deb deb-src\nURIs: http://a.invalid/debian\nSuites: bookworm\nComponents: main\n"}},
     ""},
    {"NoSourcesAtAll", {}, ""},
};

// Every file below folder with its bytes.
std::map<std::string, std::string> Contents(const fs::path& folder)
{
    // Keyed by path, so comparing two maps does not depend on the order in which the folder is
    // walked.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
}

class DebSrcEntries : public ::testing::TestWithParam<EntriesCase> {};

TEST_P(DebSrcEntries, AreTheReleasesOwnEntriesAsSourceEntries)
{
    const EntriesCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path apt = fs::path(dir.path().toStdString()) / "apt";
    // Made for every row, so a row with no files still gives the script an existing, empty folder.
    fs::create_directories(apt / "sources.list.d");
    // Binary mode keeps the CR LF of one row as written; each temporary stream closes at the end
    // of its statement, before the folder is read.
    for (const auto& [name, text] : c.files)
        std::ofstream(apt / name, std::ios::binary) << text;
    const auto before = Contents(apt);

    QProcess script;
    script.start(QStringLiteral(ZOTA_DEB_SRC_ENTRIES),
                 {QString::fromStdString(apt.string()), QStringLiteral("bookworm")});
    // Limits the wait to 30 seconds, so a script that loops on a malformed line fails the test
    // instead of blocking the run.
    ASSERT_TRUE(script.waitForFinished(30000)) << "still running";
    // Rows that expect no entries need a zero exit status too.
    EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    // Stanzas end in a blank line; scripts/deps compares what is left without it.
    std::string printed = script.readAllStandardOutput().toStdString();
    while (!printed.empty() && printed.back() == '\n')
        printed.pop_back();
    // Trimmed like the output, so only newlines at the very end are ignored; the blank line
    // between stanzas still counts.
    std::string expected = c.expected;
    while (!expected.empty() && expected.back() == '\n')
        expected.pop_back();
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(Contents(apt), before) << "the apt folder changed";
}

std::string CaseName(const ::testing::TestParamInfo<EntriesCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, DebSrcEntries, ::testing::ValuesIn(EntriesCases), CaseName);

} // namespace
