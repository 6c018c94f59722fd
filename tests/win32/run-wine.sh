#!/bin/sh
# Runs the Win32 tests under Wine, headless, in a fresh prefix of its own:
# writes the fixtures, registers pictrain.dll (regsvr32), runs the host program, checks
# its closing line, decodes the AVI files it saved with ffmpeg and compares
# them frame by frame with the sources (and the frames written from them,
# read with Pillow), then unregisters and checks that the registry is as it
# was before. Before all that, the platform's own walk (platform-walk.exe)
# runs in a folder of its own.
#   run-wine.sh DLL TESTS.exe WALK.exe WORKDIR
set -eu
[ $# -eq 4 ] || { echo "usage: $0 DLL TESTS.exe WALK.exe WORKDIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
dll=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
exe=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
walk=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
work=$4
python=${PYTHON:-python3}
# The DLL's bitness, 32 or 64: its registry view. A 64-bit prefix runs both,
# as 64-bit Windows does.
bits=${PICTRAIN_WIN_BITS:-64}

for tool in wine wineboot wineserver winepath ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 1; }
done

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
"$python" "$here/make-fixtures.py" "$work/fixtures"
# AVIs as ffmpeg makes them, the usual way frames pass between tools:
# rawvideo, whose frames are top-down DIBs, at 24 bits and with a palette.
# Odd sizes: every row is padded.
mkdir -p "$work/fixtures/ff" "$work/fixtures/out/ff"
for format in bgr24 pal8; do
  ffmpeg -v error -f lavfi -i testsrc=size=61x47:rate=15 -frames:v 300 -c:v rawvideo -pix_fmt $format \
    "$work/fixtures/ff/$format.avi"
done

prefix_root=$(mktemp -d)
export WINEPREFIX="$prefix_root/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix_root"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

wineboot -i >/dev/null 2>&1
wineserver -w

# Runs a test program; its output without CRs in $work/NAME.txt, which must
# end in "N passed, 0 failed".
run_tests() {
  name=$1
  shift
  status=0
  wine "$@" >"$work/$name.log" 2>&1 || status=$?
  tr -d '\r' <"$work/$name.log" >"$work/$name.txt"
  cat "$work/$name.txt"
  last=$(tail -n 1 "$work/$name.txt")
  if ! printf '%s\n' "$last" | grep -Eq '^[1-9][0-9]* passed, 0 failed$'; then
    echo "$0: $name did not pass (exit status $status, last line: $last)" >&2
    exit 1
  fi
  [ "$status" -eq 0 ] || { echo "$0: $name: exit status $status after: $last" >&2; exit 1; }
}

mkdir "$work/platform"
long=$work/long/$(printf '%0100d' 0 | tr 0 a)/$(printf '%0100d' 0 | tr 0 b)/$(printf '%060d' 0 | tr 0 c)
mkdir -p "$long"
# winepath cuts names at 260 characters; drive Z: is the root of a prefix.
long_windows=Z:$(printf '%s' "$long" | sed 's|/|\\|g')
(cd "$work/platform" && run_tests platform "$walk" "$long_windows")
[ "$(ls "$long" | tr '\n' ' ')" = "long0000.bmp long0001.bmp " ] ||
  { echo "$0: the frames under a long name are not there" >&2; exit 1; }
# The UTF-8 name reached the file system as itself; no temporary file stayed.
left=$(cd "$work/platform" && ls | LC_ALL=C sort | tr '\n' ' ')
want=$(printf '%s\n' r0000.bmp r0001.bmp r0002.bmp w0000.bmp w0001.bmp x0000.bmp x0001.bmp \
  "$(printf '\303\251t\303\251\344\270\255.bin')" | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = "$want" ] || { echo "$0: the platform walk left: $left; want: $want" >&2; exit 1; }

# Registered by the DLL itself, with the regsvr32 of its bitness; first a
# register and unregister pair beside another handler's class on PCX, which
# both leave alone; every pair leaves the registry's class and extension
# keys as they were.
case $bits in
  64) regsvr32='C:\windows\system32\regsvr32.exe' ;;
  *) regsvr32='C:\windows\syswow64\regsvr32.exe' ;;
esac
dll_windows=$(winepath -w "$dll")
ours='{00020006-0000-0000-C000-000000000046}'
other='{01234567-89AB-CDEF-0123-456789ABCDEF}'
snapshot() {
  for key in 'HKEY_CLASSES_ROOT\CLSID' 'HKEY_CLASSES_ROOT\AVIFile'; do
    wine reg export "$key" "$work/export.reg" /reg:$bits /y >/dev/null 2>&1 ||
      { echo "$0: cannot export $key" >&2; exit 1; }
    tr -d '\r' <"$work/export.reg"
  done >"$1"
}
extension_names() {  # EXT: the class the extension's key names, or nothing
  wine reg query "HKEY_CLASSES_ROOT\\AVIFile\\Extensions\\$1" /ve /reg:$bits 2>/dev/null | tr -d '\r' |
    sed -n 's/.*REG_SZ *//p'
}
regsvr() {
  wine "$regsvr32" /s "$@" "$dll_windows" || { echo "$0: regsvr32 $* $dll_windows failed" >&2; exit 1; }
}
wine reg add 'HKEY_CLASSES_ROOT\AVIFile\Extensions\PCX' /ve /d "$other" /f /reg:$bits >/dev/null 2>&1
snapshot "$work/registry-other-before.reg"
regsvr
[ "$(extension_names PCX)" = "$other" ] || { echo "$0: registering took PCX from another class" >&2; exit 1; }
[ "$(extension_names BMP)" = "$ours" ] || { echo "$0: registering did not map BMP" >&2; exit 1; }
regsvr /u
snapshot "$work/registry-other-after.reg"
cmp -s "$work/registry-other-before.reg" "$work/registry-other-after.reg" ||
  { echo "$0: regsvr32 and regsvr32 /u beside another class changed the registry" >&2;
    diff "$work/registry-other-before.reg" "$work/registry-other-after.reg" >&2; exit 1; }
wine reg delete 'HKEY_CLASSES_ROOT\AVIFile\Extensions\PCX' /f /reg:$bits >/dev/null 2>&1

snapshot "$work/registry-before.reg"
regsvr
for ext in BMP DIB PCX GIF TIF; do
  [ "$(extension_names $ext)" = "$ours" ] || { echo "$0: registering did not map $ext" >&2; exit 1; }
done

run_tests tests "$exe" "$(winepath -w "$work/fixtures")"

# The AVI files Wine's library wrote, as ffmpeg decodes them.
"$python" "$here/compare-avi.py" "$work/fixtures/out/rgb.avi" "$work/fixtures/rgb"
"$python" "$here/compare-avi.py" "$work/fixtures/out/pal.avi" "$work/fixtures/pal"
# The sequences our writers made from those AVI files, as Pillow reads them.
for ext in bmp dib pcx tif tiff; do
  "$python" "$here/compare-frames.py" "$work/fixtures/out/rgb" $ext 5 "$work/fixtures/rgb"
done
"$python" "$here/compare-frames.py" "$work/fixtures/out/pal" gif 4 "$work/fixtures/pal"
"$python" "$here/compare-frames.py" "$work/fixtures/out/pal" bmp 4 "$work/fixtures/pal"

# The sequences saved from ffmpeg's AVIs, against ffmpeg's own decode.
for ext in bmp dib pcx tif; do
  "$python" "$here/compare-ffmpeg.py" "$work/fixtures/ff/bgr24.avi" "$work/fixtures/out/ff/bgr24-" $ext 300
done
for ext in bmp dib pcx tif gif; do
  "$python" "$here/compare-ffmpeg.py" "$work/fixtures/ff/pal8.avi" "$work/fixtures/out/ff/pal8-" $ext 300
done
"$python" "$here/compare-ffmpeg.py" "$work/fixtures/ff/bgr24.avi" \
  "$work/fixtures/out/ff/$(printf '\303\261\303\241\344\270\255')-" tif 300

# Unregistering removes exactly what registering wrote.
regsvr /u
snapshot "$work/registry-after.reg"
cmp -s "$work/registry-before.reg" "$work/registry-after.reg" ||
  { echo "$0: regsvr32 and regsvr32 /u changed the registry" >&2;
    diff "$work/registry-before.reg" "$work/registry-after.reg" >&2; exit 1; }
echo "registered, tested, compared with ffmpeg, unregistered"
