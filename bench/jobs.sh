#!/usr/bin/env bash
# Whole jobs, timed with hyperfine: `pictrain convert` and `pictrain check` on
# a 300-frame 640 x 360 sequence beside ffmpeg doing the same job (image2 in
# and out; on one thread, and on every core), `pictrain info` on 10,000
# frames beside the floors of counting them, and the peak memory of
# converting 3 frames and 300 frames.
#
#   bench/jobs.sh [BUILD_DIR] [DATA_DIR]
#
# PICTRAIN_JOB_ONLY=NAME runs only the job of that name (its table's file
# name); PICTRAIN_BEFORE=OTHER_BUILD_DIR adds that build's pictrain (with
# its own module) on one thread to the convert jobs, so before and after
# are timed in one run.
#
# BUILD_DIR defaults to build/bench (cmake --preset bench && cmake --build
# --preset bench), DATA_DIR to BUILD_DIR/bench-data (made by bench/make_images.py
# if missing). Results go to DATA_DIR/results/: one Markdown table per job.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/bench}
data=${2:-$build/bench-data}
runs=${PICTRAIN_JOB_RUNS:-5}
only=${PICTRAIN_JOB_ONLY:-}
wanted() { [ -z "$only" ] || [ "$only" = "$1" ]; }
pictrain=$build/tools/pictrain/pictrain
statfloor=$build/bench/pictrain_statfloor
for tool in "$pictrain" "$statfloor"; do
  [ -x "$tool" ] || { echo "jobs.sh: no $tool; build the bench preset first" >&2; exit 2; }
done
for tool in hyperfine ffmpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "jobs.sh: $tool is not installed" >&2; exit 2; }
done
[ -f "$data/seq/.done" ] || /usr/bin/python3 bench/make_images.py "$data" >/dev/null

seq=$(realpath "$data/seq")
results=$data/results
mkdir -p "$results"
# Outputs go to tmpfs, emptied before every run.
out=/dev/shm/pictrain-jobs-$$
trap 'rm -rf "$out"' EXIT
fresh="rm -rf $out && mkdir -p $out"
ff="ffmpeg -nostdin -v error -y"

# ffmpeg writes what we write: numbered from 0, uncompressed TIFF, and each
# GIF a whole image with its header (by default its GIF encoder writes the
# differences from the frame before, which no file holds on its own, and
# image2 alone would pick JPEG for .gif).
tif="-c:v tiff -compression_algo raw -start_number 0"
pcx="-c:v pcx -start_number 0"
gif="-c:v gif -gifflags 0 -gifimage 1 -start_number 0"

# Before timing: each converter's files, once, must all read back, 300 of them.
verify() {  # PATTERN OF THE FIRST FILE, then the command
  local first=$1
  shift
  eval "$fresh"
  eval "$@" >/dev/null
  local n
  n=$(ls "$out" | wc -l)
  if [ "$n" != 300 ] || ! "$pictrain" check "$first" >/dev/null; then
    echo "jobs.sh: '$*' made $n files that do not all read back" >&2
    exit 1
  fi
}
verify "$out/g0000.gif" "$pictrain convert $seq/bmp8/f0000.bmp $out/g0000.gif"
verify "$out/g0000.gif" "$ff -f image2 -i $seq/bmp8/f%04d.bmp $gif -f image2 $out/g%04d.gif"
verify "$out/t0000.tif" "$pictrain convert $seq/bmp24/f0000.bmp $out/t0000.tif"
verify "$out/t0000.tif" "$ff -f image2 -i $seq/bmp24/f%04d.bmp $tif -f image2 $out/t%04d.tif"
verify "$out/p0000.pcx" "$pictrain convert $seq/bmp24/f0000.bmp $out/p0000.pcx"
verify "$out/p0000.pcx" "$ff -f image2 -i $seq/bmp24/f%04d.bmp $pcx -f image2 $out/p%04d.pcx"

job() {  # NAME, then the commands, each as one string
  local name=$1
  shift
  wanted "$name" || return 0
  echo "== $name"
  hyperfine --style basic --warmup 1 --runs "$runs" --prepare "$fresh" \
    --export-markdown "$results/$name.md" "$@"
}

# Every convert job on one thread beside ffmpeg on one thread, and on
# every core beside ffmpeg left to choose; with PICTRAIN_BEFORE, the other
# build on one thread first.
before=()
before_j1() {  # SOURCE DESTINATION: sets before
  before=()
  [ -z "${PICTRAIN_BEFORE:-}" ] && return 0
  before=(-n "pictrain convert -j 1, before"
    "$PICTRAIN_BEFORE/tools/pictrain/pictrain --module $PICTRAIN_BEFORE/src/libpictrain.so convert -j 1 $1 $2")
}

before_j1 "$seq/bmp8/f0000.bmp" "$out/g0000.gif"
job convert-bmp8-gif "${before[@]}" \
  -n "pictrain convert -j 1" "$pictrain convert -j 1 $seq/bmp8/f0000.bmp $out/g0000.gif" \
  -n "ffmpeg -threads 1" "$ff -threads 1 -f image2 -i $seq/bmp8/f%04d.bmp -threads 1 $gif -f image2 $out/g%04d.gif" \
  -n "pictrain convert" "$pictrain convert $seq/bmp8/f0000.bmp $out/g0000.gif" \
  -n "ffmpeg" "$ff -f image2 -i $seq/bmp8/f%04d.bmp $gif -f image2 $out/g%04d.gif"

before_j1 "$seq/bmp24/f0000.bmp" "$out/t0000.tif"
job convert-bmp24-tif "${before[@]}" \
  -n "pictrain convert -j 1" "$pictrain convert -j 1 $seq/bmp24/f0000.bmp $out/t0000.tif" \
  -n "ffmpeg -threads 1" "$ff -threads 1 -f image2 -i $seq/bmp24/f%04d.bmp -threads 1 $tif -f image2 $out/t%04d.tif" \
  -n "pictrain convert" "$pictrain convert $seq/bmp24/f0000.bmp $out/t0000.tif" \
  -n "ffmpeg" "$ff -f image2 -i $seq/bmp24/f%04d.bmp $tif -f image2 $out/t%04d.tif"

before_j1 "$seq/bmp24/f0000.bmp" "$out/p0000.pcx"
job convert-bmp24-pcx "${before[@]}" \
  -n "pictrain convert -j 1" "$pictrain convert -j 1 $seq/bmp24/f0000.bmp $out/p0000.pcx" \
  -n "ffmpeg -threads 1" "$ff -threads 1 -f image2 -i $seq/bmp24/f%04d.bmp -threads 1 $pcx -f image2 $out/p%04d.pcx" \
  -n "pictrain convert" "$pictrain convert $seq/bmp24/f0000.bmp $out/p0000.pcx" \
  -n "ffmpeg" "$ff -f image2 -i $seq/bmp24/f%04d.bmp $pcx -f image2 $out/p%04d.pcx"

job check-gif \
  -n "pictrain check" "$pictrain check $seq/gif/f0000.gif" \
  -n "ffmpeg -threads 1" "$ff -threads 1 -f image2 -c:v gif -i $seq/gif/f%04d.gif -f null -" \
  -n "ffmpeg" "$ff -f image2 -c:v gif -i $seq/gif/f%04d.gif -f null -"

job check-bmp \
  -n "pictrain check" "$pictrain check $seq/bmp24/f0000.bmp" \
  -n "ffmpeg -threads 1" "$ff -threads 1 -f image2 -i $seq/bmp24/f%04d.bmp -f null -" \
  -n "ffmpeg" "$ff -f image2 -i $seq/bmp24/f%04d.bmp -f null -"

# What the flush to disk costs shows only on a disk: the BMP 24-bit to
# TIFF job on one thread into a folder on the data directory's file system
# (not tmpfs), the dirty pages of the run before written out first. Ours
# waits for its frames to reach the disk (and with --no-sync does not);
# ffmpeg never waits.
disk=$(realpath "$data")/out-disk
trap 'rm -rf "$out" "$disk"' EXIT
before_j1 "$seq/bmp24/f0000.bmp" "$disk/t0000.tif"
prepare_disk="rm -rf $out && mkdir -p $out && rm -rf $disk && mkdir -p $disk && sync"
if wanted convert-bmp24-tif-disk; then
  echo "== convert-bmp24-tif-disk"
  hyperfine --style basic --warmup 1 --runs "$runs" --prepare "$prepare_disk" \
    --export-markdown "$results/convert-bmp24-tif-disk.md" "${before[@]}" \
    -n "pictrain convert -j 1" "$pictrain convert -j 1 $seq/bmp24/f0000.bmp $disk/t0000.tif" \
    -n "pictrain convert -j 1 --no-sync" "$pictrain convert -j 1 --no-sync $seq/bmp24/f0000.bmp $disk/t0000.tif" \
    -n "ffmpeg -threads 1" "$ff -threads 1 -f image2 -i $seq/bmp24/f%04d.bmp -threads 1 $tif -f image2 $disk/t%04d.tif"
fi

# Counting and describing: each a process of its own, started without a
# shell. `info` describes every frame from its header; its floor opens each
# of the 10,000 files and reads 64 bytes. The stat floor looks at each name
# once; the listing floor reads the directory once.
if wanted info-10000; then
  echo "== info-10000"
  hyperfine --style basic --warmup 3 --runs $((runs * 4)) -N --export-markdown "$results/info-10000.md" \
    -n "pictrain info" "$pictrain info $seq/count/n00000.bmp" \
    -n "10,000 opens and 64-byte reads" "$statfloor --read $seq/count/n 5 bmp 10000" \
    -n "10,000 stat calls" "$statfloor $seq/count/n 5 bmp 10000" \
    -n "one directory listing" "$statfloor --list $seq/count"
fi

wanted peak-memory || exit 0
# Peak memory: the same job on 3 frames and on 300.
echo "== peak memory"
three=/dev/shm/pictrain-jobs-three-$$
rm -rf "$three" && mkdir -p "$three"
trap 'rm -rf "$out" "$disk" "$three"' EXIT
for i in 0000 0001 0002; do ln -s "$seq/bmp24/f$i.bmp" "$three/f$i.bmp"; done
{
  echo "| job | peak resident memory, KB |"
  echo "|---|---|"
  # One thread, where the frame count alone could grow it; then every core,
  # where each thread holds its own frame.
  for jobs in 1 ""; do
    for src in "$three" "$seq/bmp24"; do
      eval "$fresh"
      n=$(ls "$src" | wc -l)
      kb=$(/usr/bin/time -v "$pictrain" convert ${jobs:+-j "$jobs"} "$src/f0000.bmp" "$out/t0000.tif" 2>&1 >/dev/null |
        awk -F': ' '/Maximum resident set size/ {print $2}')
      echo "| pictrain convert ${jobs:+-j $jobs }$n BMP 24-bit frames to TIFF | $kb |"
    done
  done
} | tee "$results/peak-memory.md"
