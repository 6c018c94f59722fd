#!/bin/sh
# pictrain convert on every core beside one core and ffmpeg: 300 HD frames
# (1920 x 1080, 24-bit BMP, made by ffmpeg's test source) to TIFF, PCX and
# GIF, timed with hyperfine. ffmpeg writes the same formats from the same
# frames (its GIF frames each with their own 256-colour palette).
#
#   bench/jobs_parallel.sh [PICTRAIN] [FRAMES] [JOBS]
#
# PICTRAIN defaults to the bench or default build's program, FRAMES to 300,
# JOBS to the number of cores.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
pictrain=${1:-}
if [ -z "$pictrain" ]; then
  for candidate in "$here/build/bench/tools/pictrain/pictrain" "$here/build/default/tools/pictrain/pictrain"; do
    [ -x "$candidate" ] && pictrain=$candidate && break
  done
fi
[ -x "$pictrain" ] || { echo "no pictrain built; cmake --workflow --preset demo first" >&2; exit 2; }
frames=${2:-300}
jobs=${3:-$(nproc)}
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/out"
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30" -frames:v "$frames" -pix_fmt bgr24 \
  "$work/src/f%04d.bmp"
echo "$frames frames of 1920 x 1080 at 24 bits, $(du -sh "$work/src" | cut -f1); pictrain -j $jobs on $(nproc) cores"

for ext in tif pcx gif; do
  case $ext in
    tif) ffopts="-c:v tiff -compression_algo raw" ;;
    pcx) ffopts="-c:v pcx -pix_fmt bgr24" ;;
    gif) ffopts="-c:v gif" ;;
  esac
  hyperfine --warmup 1 --runs 3 --style basic \
    --prepare "rm -rf '$work/out' && mkdir '$work/out'" \
    -n "pictrain -j 1 to $ext" "'$pictrain' -q convert -j 1 '$work/src/f0001.bmp' '$work/out/o0001.$ext'" \
    -n "pictrain -j $jobs to $ext" "'$pictrain' -q convert -j $jobs '$work/src/f0001.bmp' '$work/out/o0001.$ext'" \
    -n "ffmpeg to $ext" "ffmpeg -loglevel error -y -i '$work/src/f%04d.bmp' $ffopts '$work/out/ff%04d.$ext'"
done
