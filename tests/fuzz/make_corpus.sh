#!/usr/bin/env bash
# Regenerates the fuzz harnesses' seed corpora (corpus/<harness>/) with Debian's
# ffmpeg, lame and metaflac commands: small valid inputs from which the fuzzers mutate.
set -euo pipefail
cd "$(dirname "$0")"
command -v ffmpeg >/dev/null && command -v lame >/dev/null && command -v metaflac >/dev/null ||
  { echo "needs ffmpeg, lame and metaflac" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff=(ffmpeg -nostdin -v error -y)
tags=(-metadata title="Seed tone" -metadata artist="ZOTA fuzz" -metadata album="Seeds"
      -metadata track="3/9" -metadata date="2024" -metadata genre="Test"
      -metadata comment="fuzz seed" -metadata composer="Nobody")

# Little-endian 32-bit value as printf escapes.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
size() { stat -c %s "$1"; }
tone() { # rate channels seconds
  if [ "$2" = 1 ]; then echo "sine=frequency=440:sample_rate=$1:duration=$3"
  else echo "sine=frequency=440:sample_rate=$1:duration=$3[l];sine=frequency=660:sample_rate=$1:duration=$3[r];[l][r]amerge=inputs=2"; fi
}

rm -rf corpus/*
mkdir -p corpus/{asf,source_tags,mp3_frames,settings,language_file,open_request,containers,cue_sheet}

# --- asf: small WMA files; packets of 512 bytes keep them short.
wma() { # name codec rate channels seconds [extra...]
  local name=$1 codec=$2 rate=$3 channels=$4 seconds=$5; shift 5
  "${ff[@]}" -f lavfi -i "$(tone "$rate" "$channels" "$seconds")" "$@" -c:a "$codec" -b:a 32k \
    -packet_size 512 -bitexact "corpus/asf/$name.wma"
}
wma v1_mono_8000 wmav1 8000 1 0.3
wma v2_stereo_22050_tags wmav2 22050 2 0.2 "${tags[@]}"
wma v2_mono_16000 wmav2 16000 1 0.3
"${ff[@]}" -f lavfi -i "$(tone 11025 1 0.2)" -f lavfi -i "testsrc=size=16x16:rate=5:duration=0.2" \
  -map 0:a -map 1:v -c:a wmav2 -b:a 32k -c:v wmv2 -b:v 10k -packet_size 512 -bitexact corpus/asf/audio_video.wma
head -c 700 corpus/asf/v2_mono_16000.wma > corpus/asf/cut_in_data.wma

# --- source_tags: the first byte picks the container (see SourceTagsFuzz.cpp).
"${ff[@]}" -f lavfi -i "color=c=red:size=2x2:duration=0.1" -frames:v 1 "$work/cover.png"
tagged() { # index extension [ffmpeg options...]
  local index=$1 ext=$2; shift 2
  "${ff[@]}" -f lavfi -i "$(tone 8000 1 0.05)" "$@" "$work/src.$ext"
  { printf "\\x$(printf %02x "$index")"; cat "$work/src.$ext"; } > "corpus/source_tags/$ext.bin"
}
with_cover=(-i "$work/cover.png" -map 0:a -map 1:v -disposition:v attached_pic)
tagged 0 wav "${tags[@]}" -c:a pcm_s16le -bitexact
tagged 1 aiff "${tags[@]}" -c:a pcm_s16be -write_id3v2 1 -id3v2_version 3 -bitexact
tagged 2 flac "${with_cover[@]}" "${tags[@]}" -metadata REPLAYGAIN_TRACK_GAIN="-3.20 dB" -c:a flac -bitexact
tagged 3 ogg "${tags[@]}" -c:a libvorbis -bitexact
tagged 4 opus "${tags[@]}" -c:a libopus -b:a 16k -bitexact
tagged 5 wma "${tags[@]}" -c:a wmav2 -b:a 32k -packet_size 512 -bitexact
tagged 6 m4a "${with_cover[@]}" "${tags[@]}" -c:a aac -b:a 16k -c:v copy -bitexact
tagged 7 mp3 "${with_cover[@]}" "${tags[@]}" -c:a libmp3lame -b:a 8k -c:v copy -id3v2_version 3 -bitexact
# A WAV whose tags are an ID3 chunk: the MP3's ID3v2 tag moved into a RIFF chunk.
id3bytes=$(( $(od -An -tu1 -j6 -N4 "$work/src.mp3" | awk '{print (($1*128+$2)*128+$3)*128+$4}') + 10 ))
head -c "$id3bytes" "$work/src.mp3" > "$work/id3"
[ $((id3bytes % 2)) = 0 ] || printf '\0' >> "$work/id3"
wavsize=$(size "$work/src.wav")
{
  printf '\x00RIFF'; printf "$(le32 $((wavsize - 8 + 8 + $(size "$work/id3"))))"
  tail -c +9 "$work/src.wav"
  printf 'id3 '; printf "$(le32 "$id3bytes")"; cat "$work/id3"
} > corpus/source_tags/wav_id3.bin

# --- mp3_frames: a flags byte, the first stream's length, two encoders' output.
mp3() { # name rate channels seconds [lame options...]
  local name=$1 rate=$2 channels=$3 seconds=$4; shift 4
  "${ff[@]}" -f lavfi -i "$(tone "$rate" "$channels" "$seconds")" -c:a pcm_s16le -bitexact "$work/$name.wav"
  lame --quiet "$@" "$work/$name.wav" "$work/$name.mp3"
}
pair() { # name flags first second
  local first=$work/$3.mp3 second=$work/$4.mp3
  { printf "\\x$(printf %02x "$2")"; printf "$(le16 "$(size "$first")")"; cat "$first" "$second"; } \
    > "corpus/mp3_frames/$1.bin"
}
mp3 cbr1 44100 1 0.3 -b 64 -m m --resample 44.1
mp3 cbr1_plain 44100 1 0.3 -b 64 -m m --resample 44.1 -t
mp3 cbr2 22050 2 0.3 -b 24 -m j
mp3 cbr2_plain 22050 2 0.3 -b 24 -m j -t
mp3 vbr25 8000 1 0.5 -V 4 -m m
mp3 vbr25_plain 8000 1 0.5 -V 4 -m m -t
mp3 vbr1 48000 2 0.2 -V 2
mp3 crc 32000 1 0.2 -b 32 -m m -p -t
pair cbr_mpeg1 $((1 | 8)) cbr1 cbr1_plain
pair cbr_mpeg2_whole 1 cbr2 cbr2_plain
pair vbr_mpeg25 $((1 | 4 | 16)) vbr25 vbr25_plain
pair vbr_mpeg1 $((1 | 2 | 4)) vbr1 vbr1
pair crc 0 crc crc

# --- settings: the settings file as installed, filled, and with odd values.
printf '[General]\nDefault=/home/user/.local/share/zota\n' > corpus/settings/installed.conf
cat > corpus/settings/filled.conf <<'INI'
[General]
Default=/home/user/.local/share/zota/
MWidth=800
MHeight=600
Dir=/home/user/Music
DPWidth=200
WorkDir=/tmp
Column0=120
Column3=80
Parallel=2
Outcomes=1
AllFormats=true
FitColumns=0
Bitrate=11
SMode=1
Quality=2
EnableVBR=1
VBRQuality=4
MinBitrate=3
MaxBitrate=16
SplitEncode=0
INI
cat > corpus/settings/odd.conf <<'INI'
[General]
Default="/music, with a comma"
Bitrate=-1
SMode=99999999999
Quality= 3
EnableVBR=yes
VBRQuality=@Variant(\0\0\0\x2\0\0\0\x5)
MinBitrate=1,2
MaxBitrate=@ByteArray(16)
MWidth=@Size(100 200)
Dir=\x20ac\t\"x\"
Column1=@Rect(1 2 3 4)

[Other]
Bitrate=2
INI

# --- language_file: a whole file of our own, and small ones that reach each part.
cp ../../data/languages/de.xml corpus/language_file/de.xml
cat > corpus/language_file/components.xml <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Language Language="xx">
  <ZOTA Caption="Window">
    <Components>
      <Component Name="AddFiles" Interval="250" SingleShot="true" Caption="Add"/>
      <Component Name="EncodeAction" Active="1"/>
      <Component Name="StatusBar1" Interval="not a number"/>
      <Component Name="ListView1">
        <Columns Type="Collection"><List><Column Caption="Name"/></List></Columns>
      </Component>
    </Components>
    <XStoredVariables>
      <Speed Value="Tempo"/>
      <DoneLocale Value="ok &#13;&#10; &#x20AC;"/>
    </XStoredVariables>
  </ZOTA>
</Language>
XML
printf '<Language language="fr"><zota><xstoredvariables><speed value="v"/></xstoredvariables></zota></Language>' \
  > corpus/language_file/lower_case.xml

# --- open_request: what a second start sends.
printf 'ZOTA-OPEN 1\n0\n' > corpus/open_request/none.bin
printf 'ZOTA-OPEN 1\n1\n/home/user/a.wav\0' > corpus/open_request/one.bin
printf 'ZOTA-OPEN 1\n3\n/music/Caf\xc3\xa9.flac\0/music/folder\0/tmp/x y.wma\0' > corpus/open_request/three.bin
printf 'ZOTA-OPEN 1\n2\n/music/a.wav\0/mus' > corpus/open_request/partial.bin

# --- containers: the first 4 KiB of a short tone in each container whose walk
# decides a source's completeness.
short=(-f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.05" -ac 2)
for kind in wav aiff caf w64 au mka ogg m4a; do
  "${ff[@]}" "${short[@]}" "$work/seed.$kind"
  head -c 4096 "$work/seed.$kind" > "corpus/containers/$kind.bin"
done
"${ff[@]}" "${short[@]}" -c:a libmp3lame "$work/seed.mp3"
head -c 4096 "$work/seed.mp3" > corpus/containers/mp3.bin
"${ff[@]}" "${short[@]}" -rf64 always "$work/seed_rf64.wav"
head -c 4096 "$work/seed_rf64.wav" > corpus/containers/rf64.bin

# --- cue_sheet: the first byte picks the form (see CueSheetFuzz.cpp).
sheet='REM GENRE Folk\r\nREM DATE 1999\r\nPERFORMER "Band"\r\nTITLE "Album"\r\nFILE "a.wav" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE "One"\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    TITLE "Two"\r\n    INDEX 00 00:00:02\r\n    INDEX 01 00:00:03\r\n  TRACK 03 AUDIO\r\n    INDEX 01 00:00:04\r\n'
printf "\x00$sheet" > corpus/cue_sheet/text.bin
printf '\x00\xef\xbb\xbfFILE "x.flac" WAVE\nTRACK 01 AUDIO\nTITLE "Caf\xc3\xa9"\nINDEX 01 00:00:00\n' > corpus/cue_sheet/utf8_mark.bin
printf '\x00\xff\xfeF\0I\0L\0E\0 \0"\0a\0"\0\n\0T\0R\0A\0C\0K\0 \x001\0 \0A\0U\0D\0I\0O\0\n\0I\0N\0D\0E\0X\0 \x000\x001\0 \x000\x000\0:\x000\x000\0:\x000\x000\0' > corpus/cue_sheet/utf16.bin
printf '\x00TITLE "Caf\xe9"\nFILE "a.wav" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE "b.wav" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n' > corpus/cue_sheet/latin1_two_files.bin
printf "\x03$sheet" > corpus/cue_sheet/album.bin
printf '\x03FILE "a.wav" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:01\nTRACK 02 AUDIO\nINDEX 01 00:00:03\n' > corpus/cue_sheet/album_hidden.bin
"${ff[@]}" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=0.1" -ac 2 -sample_fmt s16 "$work/cue.flac"
printf 'FILE "cue.flac" FLAC\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:00:02\nINDEX 01 00:00:04\n' > "$work/cue.cue"
metaflac --remove-all --dont-use-padding "$work/cue.flac"
metaflac --import-cuesheet-from="$work/cue.cue" --set-tag-from-file=CUESHEET="$work/cue.cue" "$work/cue.flac" 2>/dev/null
{ printf '\x02'; head -c 4096 "$work/cue.flac"; } > corpus/cue_sheet/flac_head.bin
# The CUESHEET block's body alone: after "fLaC", STREAMINFO (4 + 34 bytes), then
# the block's 4-byte header (the seek table taken out first).
metaflac --remove --block-type=VORBIS_COMMENT,SEEKTABLE --dont-use-padding "$work/cue.flac"
{ printf '\x01'; tail -c +47 "$work/cue.flac" | head -c 540; } > corpus/cue_sheet/flac_block.bin

du -sh corpus
