#!/bin/sh
# The demo: show the sample sequence, convert it to every format (GIF gets
# the 24-bit frame reduced to 256 colours), and check every result.
set -e
pictrain="$1"
samples="$2"
out="$3"
rm -rf "$out"
mkdir -p "$out"
cd "$samples"

echo "\$ pictrain info shot0001.bmp --frames"
"$pictrain" info shot0001.bmp --frames
for ext in dib pcx tif gif; do
  echo
  echo "\$ pictrain convert shot0001.bmp demo0001.$ext && pictrain check demo0001.$ext"
  "$pictrain" convert shot0001.bmp "$out/demo0001.$ext"
  "$pictrain" check "$out/demo0001.$ext"
done
echo
echo "\$ pictrain info demo0001.gif --json"
"$pictrain" info "$out/demo0001.gif" --json
echo
echo "The program is $pictrain; the converted frames are in $out/."
