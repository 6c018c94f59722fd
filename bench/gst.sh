#!/usr/bin/env bash
# The GStreamer source beside `pictrain check` on the same frames: 300 HD
# frames (1920 x 1080, 24-bit; FORMAT picks bmp, pcx, gif or tif) read
# through the module, by `gst-launch-1.0 pictrainsrc ! fakesink` and by
# `pictrain check -j 1` (one thread, as the source reads), timed side by
# side with hyperfine. The goal: the source within 1.2 x of check.
#
#   bench/gst.sh [BUILD_DIR] [DATA_DIR]
#
# With PICTRAIN_GST_BEFORE=OTHER_BUILD_DIR the source of another build (an
# older commit's, say) runs beside this one's in the same runs and pairs,
# each with its own module and plugin registry, so that a change is
# measured against the same load.
#
# BUILD_DIR defaults to build/default (the plugin is built with the tests'
# preset too), DATA_DIR to build/bench-data. The frames are made once, by
# pictrainsink from videotestsrc's moving ball over a SMPTE pattern.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "${1:-build/default}")
data=${2:-build/bench-data}
format=${FORMAT:-bmp}
runs=${PICTRAIN_GST_RUNS:-5}
pictrain=$build/tools/pictrain/pictrain
plugin=$build/tools/gstreamer
for tool in "$pictrain" "$plugin/libgstpictrain.so"; do
  [ -e "$tool" ] || { echo "gst.sh: no $tool; build first" >&2; exit 2; }
done
for tool in hyperfine gst-launch-1.0; do
  command -v "$tool" >/dev/null || { echo "gst.sh: $tool is not installed" >&2; exit 2; }
done
export GST_PLUGIN_PATH=$plugin PICTRAIN_MODULE=$build/src/libpictrain.so
export GST_REGISTRY=$(realpath -m "$data")/gst-registry.bin

frames=$(realpath -m "$data/gst-hd-$format")
if [ ! -f "$frames/.done" ]; then
  rm -rf "$frames" && mkdir -p "$frames"
  gst-launch-1.0 -q videotestsrc num-buffers=300 pattern=smpte horizontal-speed=8 \
    ! video/x-raw,format=BGR,width=1920,height=1080,framerate=25/1 ! pictrainsink location="$frames/hd0001.$format"
  touch "$frames/.done"
fi
first=$frames/hd0001.$format
"$pictrain" check -q "$first"
mkdir -p "$data/results"
# The source of a build: its plugin, its module and a registry of its own.
src_of() {
  echo "env GST_PLUGIN_PATH=$1/tools/gstreamer PICTRAIN_MODULE=$1/src/libpictrain.so" \
       "GST_REGISTRY=$(realpath -m "$data")/gst-registry-$(echo "$1" | md5sum | cut -c1-8).bin" \
       "gst-launch-1.0 -q pictrainsrc location=$first ! fakesink"
}
before=${PICTRAIN_GST_BEFORE:+$(realpath "$PICTRAIN_GST_BEFORE")}
src_now=$(src_of "$build")
src_before=${before:+$(src_of "$before")}
hyperfine -N --warmup 1 --runs "$runs" --export-markdown "$data/results/gst-$format.md" \
  -n "pictrain check -j 1" "$pictrain check -q -j 1 $first" \
  -n "pictrainsrc ! fakesink" "$src_now" \
  ${before:+-n "pictrainsrc ! fakesink (before)" "$src_before"} \
  -n "pictrain check (every core)" "$pictrain check -q $first"

# On a shared machine the load moves between hyperfine's blocks of runs:
# the two commands also run in turns, and the median of each pair's ratio
# is the figure to quote.
pairs=${PICTRAIN_GST_PAIRS:-15}
TIMEFORMAT=%R
times=$(mktemp)
trap 'rm -f "$times"' EXIT
for _ in $(seq "$pairs"); do
  a=$( { time "$pictrain" check -q -j 1 "$first" >/dev/null; } 2>&1 )
  b=$( { time $src_now >/dev/null; } 2>&1 )
  c=0
  [ -z "$before" ] || c=$( { time $src_before >/dev/null; } 2>&1 )
  echo "$a $b $c"
done >"$times"
# The median of column $1 over column 1 (pictrain check -j 1).
median_ratio() {
  awk -v k="$1" '{ printf "%.4f\n", $k / $1 }' "$times" | sort -n |
    awk '{ r[NR] = $1 } END { printf "%.2f", (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }'
}
{
  echo "$format, $pairs pairs in turn: pictrainsrc ! fakesink / pictrain check -j 1 = $(median_ratio 2) (median of the pairs)"
  [ -z "$before" ] ||
    echo "$format, the same turns: pictrainsrc ! fakesink (before) / pictrain check -j 1 = $(median_ratio 3)"
} | tee -a "$data/results/gst-$format.md"
