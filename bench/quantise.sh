#!/bin/sh
# The GIF quantiser's figures on three 1920 x 1080 frames (ffmpeg's testsrc2
# and mandelbrot, a photograph from lomiri-wallpapers-16.04), one core:
# pictrain_quantise's time, PSNR and colours used, then ImageMagick's PSNR
# and colours with -colors 256 (-dither None, and its default dithering)
# on the same frames. Run from the source tree after
# `cmake --preset bench && cmake --build build/bench --target pictrain_quantise`.
set -e
BIN=${BIN:-build/bench/bench/pictrain_quantise}
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080 -frames:v 1 -pix_fmt bgr24 "$DIR/testsrc2.bmp"
ffmpeg -v error -f lavfi -i mandelbrot=size=1920x1080 -frames:v 1 -pix_fmt bgr24 "$DIR/mandelbrot.bmp"
/usr/bin/python3 tests/e2e/pixels.py photo /usr/share/backgrounds/Wine_by_Jakkub_Mede.jpg 1920 1080 "$DIR/photo.bmp"
echo "pictrain (QuantiseTo8 alone, best of 5, one core):"
OMP_NUM_THREADS=1 taskset -c ${CORE:-0} "$BIN" "$DIR/testsrc2.bmp" "$DIR/mandelbrot.bmp" "$DIR/photo.bmp"
echo "ImageMagick -colors 256 (whole convert, one core):"
for f in testsrc2 mandelbrot photo; do
  for d in none default; do
    opt=""; [ $d = none ] && opt="-dither None"
    start=$(date +%s.%N)
    MAGICK_THREAD_LIMIT=1 convert "$DIR/$f.bmp" $opt -colors 256 "$DIR/$f-$d.gif"
    end=$(date +%s.%N)
    set -- $(/usr/bin/python3 tests/e2e/pixels.py psnr "$DIR/$f.bmp" "$DIR/$f-$d.gif")
    printf '%-28s %-7s %7.1f ms  %6.2f dB  %3d colours\n' "$f.bmp" $d "$(echo "($end - $start) * 1000" | bc)" "$1" "$2"
  done
done
