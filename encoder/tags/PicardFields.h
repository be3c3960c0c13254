// The fields a tagger writes, by the names MusicBrainz Picard gives them in
// each container and the ID3v2 frames it writes them to: the one table both
// the reading of a source's tags and the writing of the MP3's consult.
#pragma once

#include <string_view>

namespace picard {

// How a field becomes ID3v2.
enum class Frame {
    // The reader finds these rows through KeyOf on the id3 column, so "TPE1" gives ARTIST; a text
    // frame whose id has no row becomes a field named by that id.
    Text,        // the text frame id3 names ("TPE1"), the same in both versions
    // The id3 column holds the bare description. UserTextKey compares it ignoring case and among
    // the rows of this kind only: "musicbrainz album type" gives RELEASETYPE.
    UserText,    // TXXX, described as id3 names it after "TXXX:"
    // Reading takes both TDRC and TYER into DATE by their ids, without the table, and skips TDAT,
    // whose day and month TagLib has joined into TDRC.
    Date,        // TDRC in 2.4; TYER and TDAT in 2.3
    // TDOR and TORY are both read into ORIGINALDATE, again by id, so TORY needs no row of its own.
    OriginalDate, // TDOR in 2.4; TORY (the year) in 2.3
    // The 2.3 form reads back without a lookup of its own: UserTextKey finds no UserText row and
    // falls back to the description in upper case, which is the key.
    V24Text,     // the text frame id3 names in 2.4; TXXX named by the key in 2.3
    // TIPL and IPLS are lists of role and name in turn. CreditOf matches the role ignoring case,
    // so "dj-mix" gives DJMIXER; a role with no Credit row is read as a performer's instrument.
    Credit,      // a role of TIPL in 2.4, of IPLS in 2.3; id3 is the role
    // Reading builds the value from a pair: role "guitar" with name "N" gives "N (guitar)", and an
    // empty role gives "N" alone. TMCL roles skip CreditOf, so one spelled "mix" stays an
    // instrument.
    Performer,   // "name (instrument)": TMCL in 2.4, IPLS in 2.3
    // Without a description the text joins the plain COMMENT values. With one it becomes an entry
    // of its own through Describe, because a property map would lose the case of the description;
    // a language is kept only if it is three bytes long.
    Comment,     // COMM, with description and language
    // Read by the same Describe path as a comment, under the key LYRICS.
    Lyrics,      // USLT, with description and language
    // The reader goes by the frame's owner, not by the id3 column, which is empty for this row. A
    // UFID of another owner is listed among the items left out.
    RecordingId, // UFID owned by http://musicbrainz.org
    // The rating byte is read as a fraction of 255 with four significant digits, so 196 gives
    // "0.7686". The frame's email goes into the key after "RATING:" and comes out in lower case,
    // since the map's keys are in upper case.
    Rating,      // POPM
    // Reading splits MVIN at the slash before any table lookup: "2/5" gives MOVEMENT "2" and
    // MOVEMENTTOTAL "5".
    Movement,    // the number of MVIN ("n/N")
    // Filled only when MVIN has a slash; "2" alone leaves this field unset.
    MovementTotal, // the total of MVIN
    // WithTotal joins the two fields when reading: "3" with a total of "12" gives "3/12", while a
    // number that already has a slash keeps its own total.
    Track,       // TRCK, with TRACKTOTAL
    // Joined in the same way as a track. When two tags are compared, the part before the slash
    // decides, so "1" and "1/2" count as the same disc.
    Disc,        // TPOS, with DISCTOTAL
    // Such a row shares its id3 with the row of its number and must stand after it: KeyOf returns
    // the first match, so "TRCK" has to reach TRACKNUMBER before TRACKTOTAL.
    Total,       // a total that the frame of its number holds
    // The reader takes only WOAR, as WEBSITE; other URL frames are listed among the items left
    // out.
    Url,         // a URL frame
};

// One row joins the names a field has in each container. KeyOf is given a pointer to one of the
// text columns, skips empty cells, compares ignoring case and returns the key of the first match,
// so row order decides when two rows share a name. The rows are filled by position: with five text
// columns side by side, moving a member here would still compile but give every row the wrong
// names.
struct Field {
    // In upper case, as Canonical makes a name that no column holds; a container that spells the
    // key itself, such as "title", therefore still reaches this field. The reader's FromFields
    // asks for these same spellings.
    std::string_view key;  // the Vorbis comment name, which names the field here
    // Also narrows searches: CreditOf looks at Credit rows only and UserTextKey at UserText rows
    // only, so a TXXX described as "mix" is not mistaken for the MIXER role.
    Frame frame;
    // What it means depends on frame, yet KeyOf searches it in all rows alike. Empty where the
    // reader recognises the frame by its type instead, as for PERFORMER and MUSICBRAINZ_TRACKID.
    std::string_view id3;  // frame id, TXXX description or credit role
    // Used for text items: "Year" gives DATE and "MixArtist" gives REMIXER. Binary items such as
    // cover art are matched against a separate list in the reader.
    std::string_view ape;  // APEv2 item; empty: none
    std::string_view mp4;  // MP4 atom or "----:com.apple.iTunes:" freeform name
    // A name not found here is tried again against key, without its "WM/" if it has one:
    // "WM/Arranger" has no cell in this column but still gives ARRANGER.
    std::string_view asf;  // WMA attribute
    // A four-character chunk id. The reader handles two ids before it looks here: IPRT is taken as
    // TRACKNUMBER, beside the ITRK of the table, and ISFT is skipped.
    std::string_view info; // RIFF INFO field
};

// The prefix that freeform names in the mp4 column begin with. The rows spell it out in full, so a
// change here does not reach them; the reader itself tests only for "----:" and cuts at the last
// colon.
inline constexpr std::string_view Freeform = "----:com.apple.iTunes:";

// clang-format off
inline constexpr Field Fields[] = {
    {"TITLE", Frame::Text, "TIT2", "Title", "\xC2\xA9nam", "Title", "INAM"},
    {"ARTIST", Frame::Text, "TPE1", "Artist", "\xC2\xA9" "ART", "Author", "IART"},
    {"ALBUM", Frame::Text, "TALB", "Album", "\xC2\xA9" "alb", "WM/AlbumTitle", "IPRD"},
    {"ALBUMARTIST", Frame::Text, "TPE2", "Album Artist", "aART", "WM/AlbumArtist", ""},
    {"TRACKNUMBER", Frame::Track, "TRCK", "Track", "trkn", "WM/TrackNumber", "ITRK"},
    {"TRACKTOTAL", Frame::Total, "TRCK", "", "", "", ""},
    {"DISCNUMBER", Frame::Disc, "TPOS", "Disc", "disk", "WM/PartOfSet", ""},
    {"DISCTOTAL", Frame::Total, "TPOS", "", "", "", ""},
    {"DATE", Frame::Date, "TDRC", "Year", "\xC2\xA9" "day", "WM/Year", "ICRD"},
    {"GENRE", Frame::Text, "TCON", "Genre", "\xC2\xA9gen", "WM/Genre", "IGNR"},
    {"COMMENT", Frame::Comment, "COMM", "Comment", "\xC2\xA9" "cmt", "Description", "ICMT"},
    {"COMPOSER", Frame::Text, "TCOM", "Composer", "\xC2\xA9wrt", "WM/Composer", "IMUS"},
    {"ALBUMARTISTSORT", Frame::Text, "TSO2", "ALBUMARTISTSORT", "soaa", "WM/AlbumArtistSortOrder", ""},
    {"ALBUMSORT", Frame::Text, "TSOA", "ALBUMSORT", "soal", "WM/AlbumSortOrder", ""},
    {"ARTISTSORT", Frame::Text, "TSOP", "ARTISTSORT", "soar", "WM/ArtistSortOrder", ""},
    {"TITLESORT", Frame::Text, "TSOT", "TITLESORT", "sonm", "WM/TitleSortOrder", ""},
    {"COMPOSERSORT", Frame::Text, "TSOC", "COMPOSERSORT", "soco", "WM/ComposerSortOrder", ""},
    {"ARTISTS", Frame::UserText, "Artists", "Artists", "----:com.apple.iTunes:ARTISTS", "WM/ARTISTS", ""},
    {"CONDUCTOR", Frame::Text, "TPE3", "Conductor", "----:com.apple.iTunes:CONDUCTOR", "WM/Conductor", ""},
    {"REMIXER", Frame::Text, "TPE4", "MixArtist", "----:com.apple.iTunes:REMIXER", "WM/ModifiedBy", ""},
    {"LYRICIST", Frame::Text, "TEXT", "Lyricist", "----:com.apple.iTunes:LYRICIST", "WM/Writer", ""},
    {"WRITER", Frame::UserText, "Writer", "Writer", "", "", "IWRI"},
    {"ARRANGER", Frame::Credit, "arranger", "Arranger", "", "", ""},
    {"ENGINEER", Frame::Credit, "engineer", "Engineer", "----:com.apple.iTunes:ENGINEER", "WM/Engineer", "IENG"},
    {"PRODUCER", Frame::Credit, "producer", "Producer", "----:com.apple.iTunes:PRODUCER", "WM/Producer", "IPRO"},
    {"DJMIXER", Frame::Credit, "DJ-mix", "DJMixer", "----:com.apple.iTunes:DJMIXER", "WM/DJMixer", ""},
    {"MIXER", Frame::Credit, "mix", "Mixer", "----:com.apple.iTunes:MIXER", "WM/Mixer", ""},
    {"PERFORMER", Frame::Performer, "", "Performer", "", "", ""},
    {"ISRC", Frame::Text, "TSRC", "ISRC", "----:com.apple.iTunes:ISRC", "WM/ISRC", ""},
    {"BPM", Frame::Text, "TBPM", "BPM", "tmpo", "WM/BeatsPerMinute", ""},
    {"KEY", Frame::Text, "TKEY", "KEY", "----:com.apple.iTunes:initialkey", "WM/InitialKey", ""},
    {"MOOD", Frame::V24Text, "TMOO", "Mood", "----:com.apple.iTunes:MOOD", "WM/Mood", ""},
    {"LABEL", Frame::Text, "TPUB", "Label", "----:com.apple.iTunes:LABEL", "WM/Publisher", ""},
    {"MEDIA", Frame::Text, "TMED", "Media", "----:com.apple.iTunes:MEDIA", "WM/Media", "IMED"},
    {"COPYRIGHT", Frame::Text, "TCOP", "Copyright", "cprt", "Copyright", "ICOP"},
    {"ENCODEDBY", Frame::Text, "TENC", "EncodedBy", "", "WM/EncodedBy", "IENC"},
    {"GROUPING", Frame::Text, "TIT1", "Grouping", "\xC2\xA9grp", "WM/ContentGroupDescription", ""},
    {"SUBTITLE", Frame::Text, "TIT3", "Subtitle", "----:com.apple.iTunes:SUBTITLE", "WM/SubTitle", ""},
    {"DISCSUBTITLE", Frame::Text, "TSST", "DiscSubtitle", "----:com.apple.iTunes:DISCSUBTITLE", "WM/SetSubTitle", ""},
    {"COMPILATION", Frame::Text, "TCMP", "Compilation", "cpil", "WM/IsCompilation", ""},
    {"ORIGINALDATE", Frame::OriginalDate, "TDOR", "", "", "WM/OriginalReleaseTime", ""},
    {"ORIGINALYEAR", Frame::UserText, "ORIGINALYEAR", "ORIGINALYEAR", "", "WM/OriginalReleaseYear", ""},
    {"ORIGINALALBUM", Frame::Text, "TOAL", "", "", "WM/OriginalAlbumTitle", ""},
    {"ORIGINALARTIST", Frame::Text, "TOPE", "Original Artist", "", "WM/OriginalArtist", ""},
    {"ORIGINALFILENAME", Frame::Text, "TOFN", "ORIGINALFILENAME", "", "WM/OriginalFilename", ""},
    {"LANGUAGE", Frame::Text, "TLAN", "Language", "----:com.apple.iTunes:LANGUAGE", "WM/Language", "ILNG"},
    {"LYRICS", Frame::Lyrics, "USLT", "Lyrics", "\xC2\xA9lyr", "WM/Lyrics", ""},
    {"WORK", Frame::UserText, "WORK", "WORK", "\xC2\xA9wrk", "WM/Work", ""},
    {"MOVEMENTNAME", Frame::Text, "MVNM", "MOVEMENTNAME", "\xC2\xA9mvn", "", ""},
    {"MOVEMENT", Frame::Movement, "MVIN", "MOVEMENT", "\xC2\xA9mvi", "", ""},
    {"MOVEMENTTOTAL", Frame::MovementTotal, "MVIN", "MOVEMENTTOTAL", "\xC2\xA9mvc", "", ""},
    {"SHOWMOVEMENT", Frame::UserText, "SHOWMOVEMENT", "SHOWMOVEMENT", "shwm", "", ""},
    {"DIRECTOR", Frame::UserText, "DIRECTOR", "Director", "\xC2\xA9" "dir", "WM/Director", ""},
    {"LICENSE", Frame::UserText, "LICENSE", "LICENSE", "----:com.apple.iTunes:LICENSE", "", ""},
    {"WEBSITE", Frame::Url, "WOAR", "Weblink", "", "WM/AuthorURL", ""},
    {"RATING", Frame::Rating, "POPM", "", "", "WM/SharedUserRating", ""},
    {"MUSICBRAINZ_TRACKID", Frame::RecordingId, "", "MUSICBRAINZ_TRACKID", "----:com.apple.iTunes:MusicBrainz Track Id", "MusicBrainz/Track Id", ""},
    {"MUSICBRAINZ_RELEASETRACKID", Frame::UserText, "MusicBrainz Release Track Id", "MUSICBRAINZ_RELEASETRACKID", "----:com.apple.iTunes:MusicBrainz Release Track Id", "MusicBrainz/Release Track Id", ""},
    {"MUSICBRAINZ_ALBUMID", Frame::UserText, "MusicBrainz Album Id", "MUSICBRAINZ_ALBUMID", "----:com.apple.iTunes:MusicBrainz Album Id", "MusicBrainz/Album Id", ""},
    {"MUSICBRAINZ_ARTISTID", Frame::UserText, "MusicBrainz Artist Id", "MUSICBRAINZ_ARTISTID", "----:com.apple.iTunes:MusicBrainz Artist Id", "MusicBrainz/Artist Id", ""},
    {"MUSICBRAINZ_ALBUMARTISTID", Frame::UserText, "MusicBrainz Album Artist Id", "MUSICBRAINZ_ALBUMARTISTID", "----:com.apple.iTunes:MusicBrainz Album Artist Id", "MusicBrainz/Album Artist Id", ""},
    {"MUSICBRAINZ_RELEASEGROUPID", Frame::UserText, "MusicBrainz Release Group Id", "MUSICBRAINZ_RELEASEGROUPID", "----:com.apple.iTunes:MusicBrainz Release Group Id", "MusicBrainz/Release Group Id", ""},
    {"MUSICBRAINZ_WORKID", Frame::UserText, "MusicBrainz Work Id", "MUSICBRAINZ_WORKID", "----:com.apple.iTunes:MusicBrainz Work Id", "MusicBrainz/Work Id", ""},
    {"MUSICBRAINZ_DISCID", Frame::UserText, "MusicBrainz Disc Id", "MUSICBRAINZ_DISCID", "----:com.apple.iTunes:MusicBrainz Disc Id", "MusicBrainz/Disc Id", ""},
    {"MUSICBRAINZ_ORIGINALARTISTID", Frame::UserText, "MusicBrainz Original Artist Id", "", "----:com.apple.iTunes:MusicBrainz Original Artist Id", "MusicBrainz/Original Artist Id", ""},
    {"MUSICBRAINZ_ORIGINALALBUMID", Frame::UserText, "MusicBrainz Original Album Id", "", "----:com.apple.iTunes:MusicBrainz Original Album Id", "MusicBrainz/Original Album Id", ""},
    {"MUSICBRAINZ_TRMID", Frame::UserText, "MusicBrainz TRM Id", "MUSICBRAINZ_TRMID", "----:com.apple.iTunes:MusicBrainz TRM Id", "MusicBrainz/TRM Id", ""},
    {"RELEASETYPE", Frame::UserText, "MusicBrainz Album Type", "MUSICBRAINZ_ALBUMTYPE", "----:com.apple.iTunes:MusicBrainz Album Type", "MusicBrainz/Album Type", ""},
    {"RELEASESTATUS", Frame::UserText, "MusicBrainz Album Status", "MUSICBRAINZ_ALBUMSTATUS", "----:com.apple.iTunes:MusicBrainz Album Status", "MusicBrainz/Album Status", ""},
    {"RELEASECOUNTRY", Frame::UserText, "MusicBrainz Album Release Country", "RELEASECOUNTRY", "----:com.apple.iTunes:MusicBrainz Album Release Country", "MusicBrainz/Album Release Country", "ICNT"},
    {"ACOUSTID_ID", Frame::UserText, "Acoustid Id", "ACOUSTID_ID", "----:com.apple.iTunes:Acoustid Id", "Acoustid/Id", ""},
    {"ACOUSTID_FINGERPRINT", Frame::UserText, "Acoustid Fingerprint", "ACOUSTID_FINGERPRINT", "----:com.apple.iTunes:Acoustid Fingerprint", "Acoustid/Fingerprint", ""},
    {"MUSICIP_PUID", Frame::UserText, "MusicIP PUID", "MUSICIP_PUID", "----:com.apple.iTunes:MusicIP PUID", "MusicIP/PUID", ""},
    {"MUSICIP_FINGERPRINT", Frame::UserText, "MusicMagic Fingerprint", "", "----:com.apple.iTunes:fingerprint", "", ""},
    {"SCRIPT", Frame::UserText, "SCRIPT", "Script", "----:com.apple.iTunes:SCRIPT", "WM/Script", ""},
    {"ASIN", Frame::UserText, "ASIN", "ASIN", "----:com.apple.iTunes:ASIN", "ASIN", ""},
    {"BARCODE", Frame::UserText, "BARCODE", "Barcode", "----:com.apple.iTunes:BARCODE", "WM/Barcode", ""},
    {"CATALOGNUMBER", Frame::UserText, "CATALOGNUMBER", "CatalogNumber", "----:com.apple.iTunes:CATALOGNUMBER", "WM/CatalogNo", ""},
    {"REPLAYGAIN_TRACK_GAIN", Frame::UserText, "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_GAIN", "----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_GAIN", ""},
    {"REPLAYGAIN_TRACK_PEAK", Frame::UserText, "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_TRACK_PEAK", "----:com.apple.iTunes:REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_TRACK_PEAK", ""},
    {"REPLAYGAIN_TRACK_RANGE", Frame::UserText, "REPLAYGAIN_TRACK_RANGE", "REPLAYGAIN_TRACK_RANGE", "----:com.apple.iTunes:REPLAYGAIN_TRACK_RANGE", "REPLAYGAIN_TRACK_RANGE", ""},
    {"REPLAYGAIN_ALBUM_GAIN", Frame::UserText, "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_GAIN", "----:com.apple.iTunes:REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_GAIN", ""},
    {"REPLAYGAIN_ALBUM_PEAK", Frame::UserText, "REPLAYGAIN_ALBUM_PEAK", "REPLAYGAIN_ALBUM_PEAK", "----:com.apple.iTunes:REPLAYGAIN_ALBUM_PEAK", "REPLAYGAIN_ALBUM_PEAK", ""},
    {"REPLAYGAIN_ALBUM_RANGE", Frame::UserText, "REPLAYGAIN_ALBUM_RANGE", "REPLAYGAIN_ALBUM_RANGE", "----:com.apple.iTunes:REPLAYGAIN_ALBUM_RANGE", "REPLAYGAIN_ALBUM_RANGE", ""},
    {"REPLAYGAIN_REFERENCE_LOUDNESS", Frame::UserText, "REPLAYGAIN_REFERENCE_LOUDNESS", "REPLAYGAIN_REFERENCE_LOUDNESS", "----:com.apple.iTunes:REPLAYGAIN_REFERENCE_LOUDNESS", "REPLAYGAIN_REFERENCE_LOUDNESS", ""},
};
// clang-format on

// The field of a Vorbis name, or nullptr.
const Field* ByKey(std::string_view key);

} // namespace picard
