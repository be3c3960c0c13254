#!/usr/bin/python3
"""Picard-style tags through mutagen, the library MusicBrainz Picard writes with.

  picard_tags.py write KIND SOURCE FRONT BACK   tag SOURCE (flac, ogg, opus, m4a, wv, wma, wav)
  picard_tags.py check KIND MP3 VERSION SEP     the MP3 holds what write put into a KIND
  picard_tags.py roundtrip FLAC MP3 VERSION SEP the MP3 holds what mutagen reads of FLAC

The mapping below is MusicBrainz Picard's documented tag mapping, written out
here on its own. The MP3 is read with mutagen's translation to ID3v2.4 off, so
its frames are seen as written. check and roundtrip print each difference and
end with status 1 when there is one.
"""
import base64
import hashlib
import struct
import sys

import mutagen
from mutagen import id3
from mutagen.apev2 import APEValue, BINARY
from mutagen.asf import ASF, ASFBoolAttribute, ASFByteArrayAttribute, ASFUnicodeAttribute
from mutagen.flac import FLAC, Picture
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
from mutagen.oggopus import OggOpus
from mutagen.oggvorbis import OggVorbis
from mutagen.wave import WAVE
from mutagen.wavpack import WavPack

IT = "----:com.apple.iTunes:"

# Vorbis name, values, ID3v2 frame, APEv2 item, MP4 atom, WMA attribute.
# None: Picard's table has no place for the field in that container.
FIELDS = [
    ("TITLE", ["Song Title"], "TIT2", "Title", "\xa9nam", "Title"),
    ("ARTIST", ["Alpha feat. Beta"], "TPE1", "Artist", "\xa9ART", "Author"),
    ("ARTISTS", ["Alpha", "Beta"], "TXXX:Artists", "Artists", IT + "ARTISTS", "WM/ARTISTS"),
    ("ALBUM", ["An Album"], "TALB", "Album", "\xa9alb", "WM/AlbumTitle"),
    ("ALBUMARTIST", ["Alpha"], "TPE2", "Album Artist", "aART", "WM/AlbumArtist"),
    ("TRACKNUMBER", ["3"], "TRCK", "Track", "trkn", "WM/TrackNumber"),
    ("TRACKTOTAL", ["12"], "TRCK", "Track", "trkn", None),
    ("DISCNUMBER", ["1"], "TPOS", "Disc", "disk", "WM/PartOfSet"),
    ("DISCTOTAL", ["2"], "TPOS", "Disc", "disk", "WM/PartOfSet"),
    ("DATE", ["2001-02-03"], "TDRC", "Year", "\xa9day", "WM/Year"),
    ("ORIGINALDATE", ["1999-05-06"], "TDOR", None, None, "WM/OriginalReleaseTime"),
    ("GENRE", ["Rock", "Pop"], "TCON", "Genre", "\xa9gen", "WM/Genre"),
    ("COMPOSER", ["Comp One", "Comp Two"], "TCOM", "Composer", "\xa9wrt", "WM/Composer"),
    ("COMPOSERSORT", ["One, Comp"], "TSOC", "COMPOSERSORT", "soco", "WM/ComposerSortOrder"),
    ("ARTISTSORT", ["Alpha feat. Beta"], "TSOP", "ARTISTSORT", "soar", "WM/ArtistSortOrder"),
    ("ALBUMARTISTSORT", ["Alpha, The"], "TSO2", "ALBUMARTISTSORT", "soaa", "WM/AlbumArtistSortOrder"),
    ("ALBUMSORT", ["Album, An"], "TSOA", "ALBUMSORT", "soal", "WM/AlbumSortOrder"),
    ("TITLESORT", ["Title, Song"], "TSOT", "TITLESORT", "sonm", "WM/TitleSortOrder"),
    ("CONDUCTOR", ["Con Ductor"], "TPE3", "Conductor", IT + "CONDUCTOR", "WM/Conductor"),
    ("REMIXER", ["Re Mixer"], "TPE4", "MixArtist", IT + "REMIXER", "WM/ModifiedBy"),
    ("LYRICIST", ["Ly Ricist"], "TEXT", "Lyricist", IT + "LYRICIST", "WM/Writer"),
    ("ARRANGER", ["Ar Ranger"], "TIPL:arranger", "Arranger", None, None),
    ("ENGINEER", ["En Gineer"], "TIPL:engineer", "Engineer", IT + "ENGINEER", "WM/Engineer"),
    ("PRODUCER", ["Pro Ducer"], "TIPL:producer", "Producer", IT + "PRODUCER", "WM/Producer"),
    ("MIXER", ["Mix Er"], "TIPL:mix", "Mixer", IT + "MIXER", "WM/Mixer"),
    ("DJMIXER", ["Dee Jay"], "TIPL:DJ-mix", "DJMixer", IT + "DJMIXER", "WM/DJMixer"),
    ("PERFORMER", ["Gamma (guitar)", "Delta (drums)"], "TMCL", "Performer", None, None),
    ("ISRC", ["GBAYE0000001"], "TSRC", "ISRC", IT + "ISRC", "WM/ISRC"),
    ("BPM", ["120"], "TBPM", "BPM", "tmpo", "WM/BeatsPerMinute"),
    ("KEY", ["Am"], "TKEY", "KEY", IT + "initialkey", "WM/InitialKey"),
    ("MOOD", ["Happy"], "TMOO", "Mood", IT + "MOOD", "WM/Mood"),
    ("LABEL", ["A Label"], "TPUB", "Label", IT + "LABEL", "WM/Publisher"),
    ("MEDIA", ["CD"], "TMED", "Media", IT + "MEDIA", "WM/Media"),
    ("COPYRIGHT", ["2001 A Label"], "TCOP", "Copyright", "cprt", "Copyright"),
    ("ENCODEDBY", ["Rip Person"], "TENC", "EncodedBy", None, "WM/EncodedBy"),
    ("GROUPING", ["A Group"], "TIT1", "Grouping", "\xa9grp", "WM/ContentGroupDescription"),
    ("SUBTITLE", ["A Subtitle"], "TIT3", "Subtitle", IT + "SUBTITLE", "WM/SubTitle"),
    ("DISCSUBTITLE", ["Disc One"], "TSST", "DiscSubtitle", IT + "DISCSUBTITLE", "WM/SetSubTitle"),
    ("COMPILATION", ["1"], "TCMP", "Compilation", "cpil", "WM/IsCompilation"),
    ("LANGUAGE", ["eng"], "TLAN", "Language", IT + "LANGUAGE", "WM/Language"),
    ("WORK", ["A Work"], "TXXX:WORK", "WORK", "\xa9wrk", "WM/Work"),
    ("MOVEMENTNAME", ["Allegro"], "MVNM", "MOVEMENTNAME", "\xa9mvn", None),
    ("MOVEMENT", ["2"], "MVIN", "MOVEMENT", "\xa9mvi", None),
    ("MOVEMENTTOTAL", ["4"], "MVIN", "MOVEMENTTOTAL", "\xa9mvc", None),
    ("MUSICBRAINZ_TRACKID", ["0b5f8c2a-1111-4222-8333-944455556666"], "UFID:http://musicbrainz.org",
     "MUSICBRAINZ_TRACKID", IT + "MusicBrainz Track Id", "MusicBrainz/Track Id"),
    ("MUSICBRAINZ_RELEASETRACKID", ["1c5f8c2a-1111-4222-8333-944455556666"],
     "TXXX:MusicBrainz Release Track Id", "MUSICBRAINZ_RELEASETRACKID", IT + "MusicBrainz Release Track Id",
     "MusicBrainz/Release Track Id"),
    ("MUSICBRAINZ_ALBUMID", ["77dd61f1-1111-4222-8333-944455556666"], "TXXX:MusicBrainz Album Id",
     "MUSICBRAINZ_ALBUMID", IT + "MusicBrainz Album Id", "MusicBrainz/Album Id"),
    ("MUSICBRAINZ_ARTISTID", ["a1a1a1a1-1111-4222-8333-944455556666", "b2b2b2b2-1111-4222-8333-944455556666"],
     "TXXX:MusicBrainz Artist Id", "MUSICBRAINZ_ARTISTID", IT + "MusicBrainz Artist Id", "MusicBrainz/Artist Id"),
    ("MUSICBRAINZ_ALBUMARTISTID", ["a1a1a1a1-1111-4222-8333-944455556666"], "TXXX:MusicBrainz Album Artist Id",
     "MUSICBRAINZ_ALBUMARTISTID", IT + "MusicBrainz Album Artist Id", "MusicBrainz/Album Artist Id"),
    ("MUSICBRAINZ_RELEASEGROUPID", ["c3c3c3c3-1111-4222-8333-944455556666"], "TXXX:MusicBrainz Release Group Id",
     "MUSICBRAINZ_RELEASEGROUPID", IT + "MusicBrainz Release Group Id", "MusicBrainz/Release Group Id"),
    ("MUSICBRAINZ_WORKID", ["d4d4d4d4-1111-4222-8333-944455556666"], "TXXX:MusicBrainz Work Id",
     "MUSICBRAINZ_WORKID", IT + "MusicBrainz Work Id", "MusicBrainz/Work Id"),
    ("ACOUSTID_ID", ["e5e5e5e5-1111-4222-8333-944455556666"], "TXXX:Acoustid Id", "ACOUSTID_ID",
     IT + "Acoustid Id", "Acoustid/Id"),
    ("RELEASETYPE", ["album", "live"], "TXXX:MusicBrainz Album Type", "MUSICBRAINZ_ALBUMTYPE",
     IT + "MusicBrainz Album Type", "MusicBrainz/Album Type"),
    ("RELEASESTATUS", ["official"], "TXXX:MusicBrainz Album Status", "MUSICBRAINZ_ALBUMSTATUS",
     IT + "MusicBrainz Album Status", "MusicBrainz/Album Status"),
    ("RELEASECOUNTRY", ["GB"], "TXXX:MusicBrainz Album Release Country", "RELEASECOUNTRY",
     IT + "MusicBrainz Album Release Country", "MusicBrainz/Album Release Country"),
    ("SCRIPT", ["Latn"], "TXXX:SCRIPT", "Script", IT + "SCRIPT", "WM/Script"),
    ("BARCODE", ["5012345678900"], "TXXX:BARCODE", "Barcode", IT + "BARCODE", "WM/Barcode"),
    ("ASIN", ["B000000001"], "TXXX:ASIN", "ASIN", IT + "ASIN", "ASIN"),
    ("CATALOGNUMBER", ["CAT-001"], "TXXX:CATALOGNUMBER", "CatalogNumber", IT + "CATALOGNUMBER", "WM/CatalogNo"),
    ("REPLAYGAIN_TRACK_GAIN", ["-6.50 dB"], "TXXX:REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_GAIN",
     IT + "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_GAIN"),
    ("REPLAYGAIN_TRACK_PEAK", ["0.988"], "TXXX:REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_TRACK_PEAK",
     IT + "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_TRACK_PEAK"),
    ("WEBSITE", ["https://example.org/alpha"], "WOAR", "Weblink", None, "WM/AuthorURL"),
    ("LYRICS", ["la la\nla"], "USLT::eng", "Lyrics", "\xa9lyr", "WM/Lyrics"),
    ("COMMENT", ["A plain comment"], "COMM::eng", "Comment", "\xa9cmt", "Description"),
    ("COMMENT:Ripping notes", ["From the first pressing"], "COMM:Ripping notes:eng", None, None, None),
    ("RATING:users@musicbrainz.org", ["0.8"], "POPM:users@musicbrainz.org", None, None, None),
    # A field no table names: a TXXX frame by its name.
    ("MY_OWN_FIELD", ["kept"], "TXXX:MY_OWN_FIELD", "MY_OWN_FIELD", IT + "MY_OWN_FIELD", "MY_OWN_FIELD"),
]
COLUMN = {"wv": 3, "m4a": 4, "wma": 5}
PEOPLE = {"TIPL", "TMCL", "IPLS"}


def md5(data):
    return hashlib.md5(data).hexdigest()


def pictures_of(front, back):
    return [(3, "image/png", "Front", open(front, "rb").read()),
            (4, "image/jpeg", "Back side", open(back, "rb").read())]


def flac_picture(kind, mime, desc, data):
    picture = Picture()
    picture.type, picture.mime, picture.desc, picture.data = kind, mime, desc, data
    return picture


def fields_for(kind):
    """The fields as written into kind: Vorbis name -> values."""
    column = COLUMN.get(kind)
    return {f[0]: f[1] for f in FIELDS if column is None or f[column] is not None}


def write(kind, path, front, back):
    pictures = pictures_of(front, back)
    if kind in ("flac", "ogg", "opus"):
        f = {"flac": FLAC, "ogg": OggVorbis, "opus": OggOpus}[kind](path)
        for key, values in fields_for(kind).items():
            f[key] = values
        if kind == "flac":
            for p in pictures:
                f.add_picture(flac_picture(*p))
        else:
            f["METADATA_BLOCK_PICTURE"] = [base64.b64encode(flac_picture(*p).write()).decode() for p in pictures]
        f.save()
    elif kind == "m4a":
        f = MP4(path)
        for field in FIELDS:
            atom, values = field[4], field[1]
            if atom is None or field[0] in ("TRACKTOTAL", "DISCTOTAL", "MOVEMENTTOTAL"):
                continue
            if atom in ("trkn", "disk"):
                total = "12" if atom == "trkn" else "2"
                f[atom] = [(int(values[0]), int(total))]
            elif atom in ("tmpo", "\xa9mvi"):
                f[atom] = [int(values[0])]
            elif atom == "cpil":
                f[atom] = values[0] == "1"
            elif atom.startswith("----"):
                f[atom] = [MP4FreeForm(v.encode()) for v in values]
            else:
                f[atom] = values
        f["\xa9mvc"] = [4]
        f["covr"] = [MP4Cover(pictures[0][3], MP4Cover.FORMAT_PNG), MP4Cover(pictures[1][3], MP4Cover.FORMAT_JPEG)]
        f.save()
    elif kind == "wv":
        f = WavPack(path)
        if f.tags is None:
            f.add_tags()
        for field in FIELDS:
            item, values = field[3], field[1]
            if item is None or field[0] in ("TRACKTOTAL", "DISCTOTAL"):
                continue
            if item == "Track":
                values = [values[0] + "/12"]
            elif item == "Disc":
                values = [values[0] + "/2"]
            f[item] = values
        f["Cover Art (Front)"] = APEValue(b"front.png\0" + pictures[0][3], BINARY)
        f["Cover Art (Back)"] = APEValue(b"back.jpg\0" + pictures[1][3], BINARY)
        f.save()
    elif kind == "wma":
        f = ASF(path)
        for field in FIELDS:
            name, values = field[5], field[1]
            if name is None or field[0] == "DISCTOTAL":
                continue
            if name == "WM/PartOfSet":
                values = ["1/2"]
            if name == "WM/IsCompilation":
                f[name] = [ASFBoolAttribute(True)]
            else:
                f[name] = [ASFUnicodeAttribute(v) for v in values]
        blobs = []
        for kind_, mime, desc, data in pictures:
            blob = struct.pack("<bI", kind_, len(data)) + (mime + "\0").encode("utf-16-le") + \
                (desc + "\0").encode("utf-16-le") + data
            blobs.append(ASFByteArrayAttribute(blob))
        f["WM/Picture"] = blobs
        f.save()
    elif kind == "wav":
        f = WAVE(path)
        f.add_tags()
        for frame in frames_of(fields_for(kind), pictures, 4, "/"):
            f.tags.add(frame)
        f.save(v2_version=4)
    else:
        raise SystemExit("unknown kind " + kind)


def frames_of(fields, pictures, version, sep):
    """The ID3v2 frames Picard writes for Vorbis-named fields."""
    by_key = {f[0]: f[2] for f in FIELDS}
    frames, credits, performers = [], [], []

    def texts(values):
        return values if version == 4 else [sep.join(values)]
    for key, values in fields.items():
        target = by_key.get(key) or ("TXXX:" + key)
        if key in ("TRACKTOTAL", "DISCTOTAL", "MOVEMENTTOTAL"):
            continue
        if key in ("TRACKNUMBER", "DISCNUMBER", "MOVEMENT"):
            total = fields.get({"TRACKNUMBER": "TRACKTOTAL", "DISCNUMBER": "DISCTOTAL"}.get(key, "MOVEMENTTOTAL"))
            text = values[0] + ("/" + total[0] if total and "/" not in values[0] else "")
            frames.append(getattr(id3, target)(encoding=3, text=[text]))
        elif target.startswith("TIPL:"):
            credits += [[target[5:], v] for v in values]
        elif target == "TMCL":
            for v in values:
                name, _, instrument = v.rpartition(" (")
                performers.append([instrument.rstrip(")"), name])
        elif target.startswith("TXXX:"):
            frames.append(id3.TXXX(encoding=3, desc=target[5:], text=texts(values)))
        elif target.startswith(("COMM:", "USLT:")):
            desc = target.split(":")[1]
            cls = id3.COMM if target.startswith("COMM") else id3.USLT
            frames.append(cls(encoding=3, lang="eng", desc=desc, text="\n".join(values)))
        elif target.startswith("UFID:"):
            frames.append(id3.UFID(owner=target[5:], data=values[0].encode()))
        elif target.startswith("POPM:"):
            frames.append(id3.POPM(email=target[5:], rating=int(round(float(values[0]) * 255)), count=0))
        elif target == "WOAR":
            frames.append(id3.WOAR(url=values[0]))
        elif target == "TDRC" and version == 3:
            frames.append(id3.TYER(encoding=3, text=[values[0][:4]]))
            frames.append(id3.TDAT(encoding=3, text=[values[0][8:10] + values[0][5:7]]))
        elif target == "TDOR" and version == 3:
            frames.append(id3.TORY(encoding=3, text=[values[0][:4]]))
        elif target == "TMOO" and version == 3:
            frames.append(id3.TXXX(encoding=3, desc="MOOD", text=texts(values)))
        else:
            cls = getattr(id3, target, None) or type(target, (id3.TextFrame,), {})
            frames.append(cls(encoding=3, text=texts(values)))
    if version == 4:
        if credits:
            frames.append(id3.TIPL(encoding=3, people=credits))
        if performers:
            frames.append(id3.TMCL(encoding=3, people=performers))
    elif credits or performers:
        frames.append(id3.IPLS(encoding=3, people=credits + performers))
    seen = set()
    for kind, mime, desc, data in pictures:
        unique, n = desc, 2
        while unique in seen:
            unique = (desc + " " if desc else "") + "(%d)" % n
            n += 1
        seen.add(unique)
        frames.append(id3.APIC(encoding=3, mime=mime, type=kind, desc=unique, data=data))
    return frames


def normal(frame):
    """A frame as something to compare: its key and what it says."""
    fid = frame.FrameID
    if fid in PEOPLE:
        return fid, sorted([list(p) for p in frame.people])
    if fid == "APIC":
        return frame.HashKey, (int(frame.type), frame.mime, md5(frame.data))
    if fid == "UFID":
        return frame.HashKey, frame.data.decode("latin-1")
    if fid == "POPM":
        return frame.HashKey, frame.rating
    if fid.startswith("W"):
        return frame.HashKey, frame.url
    if fid in ("COMM", "USLT"):
        return frame.HashKey, str(frame)
    return frame.HashKey, [str(t) for t in frame.text]


def expected(fields, pictures, version, sep):
    return dict(normal(f) for f in frames_of(fields, pictures, version, sep))


def read_mp3(path, version):
    tags = id3.ID3(path, translate=False)
    problems = []
    if tags.version[1] != version:
        problems.append("ID3v2.%d, not 2.%d" % (tags.version[1], version))
    frames = {}
    for frame in tags.values():
        key, value = normal(frame)
        if key in frames:
            problems.append("%s twice" % key)
        frames[key] = value
    return frames, problems


def unordered(frames):
    """Values of a frame in any order: TagLib reads a WMA's header objects in
    the file's order, and mutagen keeps a field's first value in another
    object than the rest."""
    out = {}
    for key, value in frames.items():
        if isinstance(value, list) and all(isinstance(v, str) for v in value):
            value = sorted(value) if len(value) > 1 else sorted(value[0].split("/")) if value else value
        out[key] = value
    return out


def compare(want, path, version, any_order=False):
    got, problems = read_mp3(path, version)
    if any_order:
        want, got = unordered(want), unordered(got)
    for key in sorted(set(want) | set(got)):
        if key not in got:
            problems.append("missing %s = %r" % (key, want[key]))
        elif key not in want:
            problems.append("unexpected %s = %r" % (key, got[key]))
        elif want[key] != got[key]:
            problems.append("%s: %r, not %r" % (key, got[key], want[key]))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


def written_pictures(kind, front, back):
    pictures = pictures_of(front, back)
    if kind == "m4a":  # MP4 pictures have neither type nor description
        return [(3, pictures[0][1], "", pictures[0][3]), (0, pictures[1][1], "", pictures[1][3])]
    if kind == "wv":  # APEv2 pictures have a type by their name, no description
        return [(t, m, "", d) for t, m, _, d in pictures]
    return pictures


def main(argv):
    command = argv[1]
    if command == "write":
        write(argv[2], argv[3], argv[4], argv[5])
        return 0
    if command == "check":
        kind, mp3, version, sep, front, back = argv[2], argv[3], int(argv[4]), argv[5], argv[6], argv[7]
        return compare(expected(fields_for(kind), written_pictures(kind, front, back), version, sep), mp3, version,
                       any_order=kind == "wma")
    if command == "roundtrip":
        flac, mp3, version, sep = argv[2], argv[3], int(argv[4]), argv[5]
        source = FLAC(flac)
        fields = {}
        for key, value in source.tags:
            name, _, desc = key.partition(":")
            fields.setdefault(name.upper() + (":" + desc if desc else ""), []).append(value)
        pictures = [(p.type, p.mime, p.desc, p.data) for p in source.pictures]
        pictures.sort(key=lambda p: p[0] != 3)
        return compare(expected(fields, pictures, version, sep), mp3, version)
    raise SystemExit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
