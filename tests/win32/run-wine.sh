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

. "$here/wine-common.sh"
wine_check_tools

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
make_fixtures "$work/fixtures"
wine_start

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
regsvr32=$(regsvr32_of $bits)
dll_windows=$(winepath -w "$dll")
other='{01234567-89AB-CDEF-0123-456789ABCDEF}'
regsvr() {
  wine "$regsvr32" /s "$@" "$dll_windows" || { printf '%s\n' "$0: regsvr32 $* $dll_windows failed" >&2; exit 1; }
}
wine reg add 'HKEY_CLASSES_ROOT\AVIFile\Extensions\PCX' /ve /d "$other" /f /reg:$bits >/dev/null 2>&1
snapshot "$work/registry-other-before.reg"
regsvr
[ "$(extension_names PCX $bits)" = "$other" ] || { echo "$0: registering took PCX from another class" >&2; exit 1; }
[ "$(extension_names BMP $bits)" = "$ours" ] || { echo "$0: registering did not map BMP" >&2; exit 1; }
regsvr /u
snapshot "$work/registry-other-after.reg"
same_snapshots "$work/registry-other-before.reg" "$work/registry-other-after.reg" \
  "regsvr32 and regsvr32 /u beside another class"
wine reg delete 'HKEY_CLASSES_ROOT\AVIFile\Extensions\PCX' /f /reg:$bits >/dev/null 2>&1

snapshot "$work/registry-before.reg"
regsvr
[ "$(server_of $bits)" = "$dll_windows" ] || { printf '%s\n' "$0: the class names $(server_of $bits)" >&2; exit 1; }
for ext in BMP DIB PCX GIF TIF; do
  [ "$(extension_names $ext $bits)" = "$ours" ] || { echo "$0: registering did not map $ext" >&2; exit 1; }
done

run_tests tests "$exe" "$(winepath -w "$work/fixtures")"

compare_outputs "$work/fixtures"

# Unregistering removes exactly what registering wrote.
regsvr /u
snapshot "$work/registry-after.reg"
same_snapshots "$work/registry-before.reg" "$work/registry-after.reg" "regsvr32 and regsvr32 /u"
echo "registered, tested, compared with ffmpeg, unregistered"
