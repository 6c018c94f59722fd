# Shell functions shared by run-wine.sh and run-installer.sh, sourced with
# $here (this folder), $work (an empty work folder, absolute) and $python
# set. Wine runs headless in a fresh 64-bit prefix of its own, which runs
# 32-bit and 64-bit programs side by side as 64-bit Windows does.

wine_check_tools() {
  for tool in wine wineboot wineserver winepath ffmpeg ffprobe "$@"; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 1; }
  done
}

# A fresh prefix, removed (and its server stopped) when the script ends.
wine_start() {
  prefix_root=$(mktemp -d)
  export WINEPREFIX="$prefix_root/prefix" WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY
  trap wine_cleanup EXIT
  trap 'exit 1' INT TERM
  wineboot -i >/dev/null 2>&1
  wineserver -w
}

wine_cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix_root"
}

# The fixtures of make-fixtures.py in DIR, and AVIs as ffmpeg makes them,
# the usual way frames pass between tools: rawvideo, whose frames are
# top-down DIBs, at 24 bits and with a palette. Odd sizes: every row is
# padded.
make_fixtures() {
  "$python" "$here/make-fixtures.py" "$1"
  mkdir -p "$1/ff" "$1/out/ff"
  for format in bgr24 pal8; do
    ffmpeg -v error -f lavfi -i testsrc=size=61x47:rate=15 -frames:v 300 -c:v rawvideo -pix_fmt $format \
      "$1/ff/$format.avi"
  done
  # NTSC's rate, for the sequence's sidecar.
  ffmpeg -v error -f lavfi -i testsrc=size=32x24:rate=30000/1001 -frames:v 12 -c:v rawvideo -pix_fmt bgr24 \
    "$1/ff/ntsc.avi"
}

# Runs a test program; its output without CRs in $work/NAME.txt, which must
# end in "N passed, 0 failed" (a 32-bit program that Wine cannot run prints
# nothing and may exit 0).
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

# What the host program wrote into the fixtures DIR, against its sources:
# the AVI files Wine's library wrote, as ffmpeg decodes them; the sequences
# our writers made from those, as Pillow reads them; the sequences saved
# from ffmpeg's AVIs, against ffmpeg's own decode.
compare_outputs() {
  fx=$1
  "$python" "$here/compare-avi.py" "$fx/out/rgb.avi" "$fx/rgb"
  "$python" "$here/compare-avi.py" "$fx/out/pal.avi" "$fx/pal"
  for ext in bmp dib pcx tif tiff; do
    "$python" "$here/compare-frames.py" "$fx/out/rgb" $ext 5 "$fx/rgb"
  done
  "$python" "$here/compare-frames.py" "$fx/out/pal" gif 4 "$fx/pal"
  "$python" "$here/compare-frames.py" "$fx/out/pal" bmp 4 "$fx/pal"
  for ext in bmp dib pcx tif; do
    "$python" "$here/compare-ffmpeg.py" "$fx/ff/bgr24.avi" "$fx/out/ff/bgr24-" $ext 300
  done
  for ext in bmp dib pcx tif gif; do
    "$python" "$here/compare-ffmpeg.py" "$fx/ff/pal8.avi" "$fx/out/ff/pal8-" $ext 300
  done
  "$python" "$here/compare-ffmpeg.py" "$fx/ff/bgr24.avi" \
    "$fx/out/ff/$(printf '\303\261\303\241\344\270\255')-" tif 300
}

# The regsvr32 of a bitness (32 or 64). Windows paths are printed with
# printf: the shell's echo may read their backslashes as escapes.
regsvr32_of() {
  case $1 in
    64) printf '%s\n' 'C:\windows\system32\regsvr32.exe' ;;
    *) printf '%s\n' 'C:\windows\syswow64\regsvr32.exe' ;;
  esac
}

# The registry of the machine and of the user, as text, into FILE. The
# 64-bit view of HKLM\Software holds the 32-bit one (Wow6432Node) and the
# classes of both (Classes, which HKEY_CLASSES_ROOT shows with the user's).
# Wine's own keys of the session (HKCU\Software\Wine) are left out.
snapshot() {
  for key in 'HKEY_LOCAL_MACHINE\Software' 'HKEY_CURRENT_USER\Software'; do
    wine reg export "$key" "$work/export.reg" /reg:64 /y >/dev/null 2>&1 ||
      { echo "$0: cannot export $key" >&2; exit 1; }
    iconv -f UTF-16LE -t UTF-8 "$work/export.reg" | tr -d '\r' |
      awk '/^\[/ { skip = index($0, "[HKEY_CURRENT_USER\\Software\\Wine") == 1 } !skip'
  done >"$1"
}

# Fails unless the snapshots BEFORE and AFTER are the same; WHAT says what
# came between.
same_snapshots() {
  cmp -s "$1" "$2" || { echo "$0: $3 changed the registry:" >&2; diff "$1" "$2" >&2; exit 1; }
}

# The class an extension's key names in a view, or nothing: extension_names EXT BITS.
extension_names() {
  wine reg query "HKEY_CLASSES_ROOT\\AVIFile\\Extensions\\$1" /ve /reg:$2 2>/dev/null | tr -d '\r' |
    sed -n 's/.*REG_SZ *//p'
}

# The DLL the class names as its server in a view: server_of BITS.
server_of() {
  wine reg query 'HKEY_CLASSES_ROOT\CLSID\{00020006-0000-0000-C000-000000000046}\InprocServer32' /ve /reg:$1 \
    2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p'
}

ours='{00020006-0000-0000-C000-000000000046}'
