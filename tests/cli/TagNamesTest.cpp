// Paths from tags: fields, fallbacks, padding, replaced characters and cut names.
#include "encoder/tags/SourceTags.h"
#include "encoder/output/TagNames.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Every field the templates below draw on is filled except albumArtist, which stays empty so
// {albumartist|artist} has something to skip. Track and disc carry totals, and the date is a full
// day, so the paths show what is cut away: "7/12" becomes 07 under {track:02}, "2019-05-01"
// becomes 2019 under {year}.
SourceTags Album()
{
    SourceTags tags;
    tags.artist = "Band";
    tags.album = "First";
    tags.title = "Song";
    tags.track = "7/12";
    tags.disc = "2/2";
    tags.date = "2019-05-01";
    tags.genre = "Rock";
    return tags;
}

TEST(TagNamesTest, FieldsFallbacksAndPadding)
{
    // With the album cleared, a lone {album} becomes "Unknown" because the title is still found,
    // while {album|genre} moves on to "Rock".
    SourceTags noAlbum = Album();
    noAlbum.album.clear();
    SourceTags wide = Album();
    // The width in {track:02} is a minimum, so three digits come out whole.
    wide.track = "123";
    SourceTags named = Album();
    named.track = "B2"; // vinyl sides are no number to pad
    SourceTags withAlbumArtist = Album();
    withAlbumArtist.albumArtist = "Various";
    struct Case {
        const char* pattern;
        SourceTags tags;
        const char* path;
    } const cases[] = {
        {"{albumartist|artist}/{album}/{disc}-{track:02} {title}", Album(), "Band/First/2-07 Song.mp3"},
        {"{albumartist|artist}/{title}", withAlbumArtist, "Various/Song.mp3"},
        {"{album}/{title}", noAlbum, "Unknown/Song.mp3"},
        {"{album|genre}/{year} {title}", noAlbum, "Rock/2019 Song.mp3"},
        {"{track:02}", wide, "123.mp3"},
        {"{track:03}", named, "B2.mp3"},
        {"{title} {{live}}", Album(), "Song {live}.mp3"},
        {"{albumartist}", SourceTags{}, "Unknown.mp3"},
        {"Music/{artist}.{genre}", Album(), "Music/Band.Rock.mp3"},
    };
    // No source path is passed here, so "{albumartist}" on empty tags has no name to borrow and
    // ends as "Unknown.mp3"; the next test passes one.
    for (const Case& c : cases)
        EXPECT_EQ(TagNameTemplate(c.pattern).PathFor(c.tags, NameCharacters::Posix), c.path)
            << c.pattern;
}

// The source's own name, folder and extension as fields; a template whose
// fields are all missing filed every untagged file as
// "Unknown/Unknown/Unknown-Unknown Unknown.mp3", one over the other.
TEST(TagNamesTest, TheSourcesPathAsFieldsAndItsOwnNameWhenEveryFieldIsMissing)
{
    // The stem holds a dot of its own: only ".flac" is taken off, leaving "03 opener.take2".
    // {folder} is the last folder alone, without "/music", and {ext} comes without its dot.
    const std::string source = "/music/Live 1999/03 opener.take2.flac";
    struct Case {
        const char* pattern;
        SourceTags tags;
        const char* path;
    } const cases[] = {
        {"{folder}/{filename}", SourceTags{}, "Live 1999/03 opener.take2.mp3"},
        {"{ext}/{artist}/{filename}", Album(), "flac/Band/03 opener.take2.mp3"},
        {"{title|filename}", SourceTags{}, "03 opener.take2.mp3"},
        {"{artist}/{album}/{disc}-{track:02} {title}", SourceTags{}, "03 opener.take2.mp3"},
        // One field found: the others are "Unknown", as before.
        {"{artist}/{album}/{title}", Album(), "Band/First/Song.mp3"},
        {"{album}/{title}", [] { SourceTags t; t.title = "Song"; return t; }(), "Unknown/Song.mp3"},
    };
    // When no field is found, the template's folders go too: the four-field pattern gives a bare
    // "03 opener.take2.mp3". A single field found keeps the whole layout.
    for (const Case& c : cases)
        EXPECT_EQ(TagNameTemplate(c.pattern).PathFor(c.tags, NameCharacters::Posix, source), c.path)
            << c.pattern;
    // A source without an extension or folder leaves those fields missing.
    EXPECT_EQ(TagNameTemplate("{ext|folder|genre}/{filename}").PathFor(SourceTags{}, NameCharacters::Posix, "song"),
              "Unknown/song.mp3");
}

// Only slashes written in the template separate folders. One from a tag becomes an underscore, so
// "../../etc" stays a single step, and a tag that is just "." or ".." has its dots replaced
// because it would otherwise move the path.
TEST(TagNamesTest, NoTagMakesAStepOrANameFileSystemsRefuse)
{
    struct Case {
        const char* artist;
        NameCharacters characters;
        const char* path;
    } const cases[] = {
        {"../../etc", NameCharacters::Posix, ".._.._etc/x.mp3"},
        {"..", NameCharacters::Posix, "__/x.mp3"},
        {".", NameCharacters::Posix, "_/x.mp3"},
        {"AC/DC", NameCharacters::Posix, "AC_DC/x.mp3"},
        {"What? \"No\" <a|b>: c*\\d", NameCharacters::Posix, "What? \"No\" <a|b>: c*\\d/x.mp3"},
        {"What? \"No\" <a|b>: c*\\d", NameCharacters::FatNtfs, "What_ _No_ _a_b__ c__d/x.mp3"},
        {"Line\nbreak", NameCharacters::FatNtfs, "Line_break/x.mp3"},
        {"Vol. ", NameCharacters::FatNtfs, "Vol__/x.mp3"},
        {"Vol. ", NameCharacters::Posix, "Vol. /x.mp3"},
        {"Мумий Тролль", NameCharacters::FatNtfs, "Мумий Тролль/x.mp3"},
    };
    for (const Case& c : cases) {
        SourceTags tags;
        tags.artist = c.artist;
        tags.title = "x";
        EXPECT_EQ(TagNameTemplate("{artist}/{title}").PathFor(tags, c.characters), c.path) << c.artist;
    }
    SourceTags nul;
    // The explicit length keeps the NUL: from the literal alone the string would stop at "a". The
    // NUL is replaced under Posix too, since it would end the path in any system call.
    nul.title = std::string("a\0b", 3);
    EXPECT_EQ(TagNameTemplate("{title}").PathFor(nul, NameCharacters::Posix), "a_b.mp3");
}

// The limit counts bytes, not characters, and holds for each step by itself: the folder uses its
// full 255 and the file name has another 255, ".mp3" included.
TEST(TagNamesTest, LongNamesAreCutAtACharacterTo255Bytes)
{
    SourceTags tags;
    tags.album = std::string(300, 'a');
    // 1 + 150 * 2 = 301 bytes, so the title must be cut. The extension takes 4 of the 255, leaving
    // 251 for "x" and 125 whole letters.
    tags.title = std::string(1, 'x') + [] {
        std::string cyrillic;
        for (int i = 0; i < 150; ++i)
            cyrillic += "ж"; // two bytes each, starting at an odd byte
        return cyrillic;
    }();
    const std::string path = TagNameTemplate("{album}/{title}").PathFor(tags, NameCharacters::Posix);
    const size_t slash = path.find('/');
    EXPECT_EQ(path.substr(0, slash), std::string(255, 'a'));
    const std::string file = path.substr(slash + 1);
    EXPECT_LE(file.size(), 255u);
    EXPECT_EQ(file.substr(file.size() - 4), ".mp3");
    // 1 + 2n <= 251: the last whole character ends at byte 251.
    EXPECT_EQ(file.size(), 251u + 4u);
    // The two bytes before ".mp3" must form a whole letter; half of one would be invalid UTF-8.
    EXPECT_EQ(file.substr(file.size() - 6, 2), "ж");
}

// The constructor does the refusing, so a bad pattern fails before any file's tags are looked at.
TEST(TagNamesTest, TemplatesThatCannotNameAFileAreRefused)
{
    for (const char* pattern : {"", "/music/{title}", "{artist}/", "{artist}//{title}", "../{title}",
                                "{artist}/./{title}", "{name}", "{title", "title}", "{title:x}",
                                "{title:123}", "{artist|}", "{}"})
        EXPECT_THROW(TagNameTemplate{pattern}, std::invalid_argument) << pattern;
    // Only a step that is exactly "." or ".." is refused; leading dots before a field make an
    // ordinary name.
    EXPECT_NO_THROW(TagNameTemplate{"...{title}"});
}

} // namespace
