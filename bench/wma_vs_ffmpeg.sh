#!/bin/sh
# WMA to 128 kbit/s MP3: the program's staging (asfread, temporary PCM file,
# LAME) against ffmpeg's own decode-and-encode, on a 5-minute stereo WMA v2
# file. Runs alternate; prints the median of each and the ratio (target 1.15).
# usage: bench/wma_vs_ffmpeg.sh [build-dir] [runs]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-3}

cmake --build "$build" --target wma_vs_ffmpeg asfread >/dev/null
program=$(find "$build" -type f -name wma_vs_ffmpeg -perm -u+x | head -n 1)
library=$(find "$build/lib" -name 'libasfread.so*' | head -n 1)
[ -n "$program" ] && [ -n "$library" ] || { echo "bench program or libasfread missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wma_vs_ffmpeg.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# Two tones and some noise, so the encoders have real work to do.
ffmpeg -v error -y -f lavfi \
  -i "aevalsrc=0.3*sin(2*PI*440*t)+0.2*sin(2*PI*1250*t)+0.05*(random(0)-0.5)|0.3*sin(2*PI*660*t)+0.2*sin(2*PI*2100*t)+0.05*(random(1)-0.5):s=44100:d=300" \
  -c:a wmav2 -b:a 128k "$work/in.wma"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", b - a }'; }

: >"$work/ours"
: >"$work/theirs"
i=0
while [ "$i" -lt "$runs" ]; do
  t0=$(now)
  "$program" "$library" "$work/in.wma" "$work/ours.mp3" >/dev/null
  t1=$(now)
  ffmpeg -v error -y -i "$work/in.wma" -c:a libmp3lame -b:a 128k "$work/theirs.mp3"
  t2=$(now)
  elapsed "$t0" "$t1" >>"$work/ours"
  elapsed "$t1" "$t2" >>"$work/theirs"
  i=$((i + 1))
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ours=$(median "$work/ours")
theirs=$(median "$work/theirs")
awk -v o="$ours" -v t="$theirs" 'BEGIN {
  printf "EncodeWmaFile: %.2f s\nffmpeg:        %.2f s\nratio:         %.3f (target <= 1.15)\n", o, t, o / t }'
