#!/bin/sh
# The demo: show the sample sequence, convert it to each format that holds
# all its depths, and check every result.
set -e
pictrain="$1"
samples="$2"
out="$3"
rm -rf "$out"
mkdir -p "$out"

"$pictrain" info "$samples/shot0001.bmp" --frames
for ext in dib pcx tif; do
  echo
  "$pictrain" convert "$samples/shot0001.bmp" "$out/demo0001.$ext"
  "$pictrain" check "$out/demo0001.$ext"
done
echo
"$pictrain" info "$out/demo0001.tif" --json
