#!/bin/sh
# The installer under Wine: makes pictrain-<version>-setup.exe from the DLLs
# of the win64 and win32 builds (packaging/windows), installs it silently
# (/S) in a fresh prefix, checks where the DLLs went and that each is
# registered in its own view, runs the Win32 host tests of both bitnesses
# against the installed DLLs, uninstalls silently, and checks that no file
# and no registry key of ours is left: the files of the prefix's drive C:
# and the exported class, extension and software keys of both views are as
# before the installation. NSIS's uninstaller runs from a copy in the
# user's temporary folder, which it leaves there as an empty folder: that
# folder is not compared.
#   run-installer.sh WIN64-BUILD WIN32-BUILD WORKDIR
set -eu
[ $# -eq 3 ] || { echo "usage: $0 WIN64-BUILD WIN32-BUILD WORKDIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build64=$(cd "$1" && pwd)
build32=$(cd "$2" && pwd)
work=$3
# Debian's Python, which has Pillow, before any other on the path.
python=${PYTHON:-$(command -v /usr/bin/python3 || command -v python3)}

. "$here/wine-common.sh"
wine_check_tools cmake makensis

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
cmake -S "$here/../../packaging/windows" -B "$work/setup" -DPICTRAIN_DLL64="$build64/src/pictrain.dll" \
  -DPICTRAIN_DLL32="$build32/src/pictrain.dll" >"$work/setup.log"
cmake --build "$work/setup" --target package >>"$work/setup.log" ||
  { cat "$work/setup.log" >&2; echo "$0: the installer was not made" >&2; exit 1; }
setup=$(ls "$work"/setup/pictrain-*-setup.exe)
echo "made $(basename "$setup")"
make_fixtures "$work/fixtures64"
make_fixtures "$work/fixtures32"
wine_start

drive_c=$WINEPREFIX/drive_c
files() {
  (cd "$drive_c" && find . -path './users/*/Temp' -prune -o -print | LC_ALL=C sort) >"$1"
}
fail() { printf '%s\n' "$0: $*" >&2; exit 1; }
files "$work/files-before.txt"
snapshot "$work/registry-before.reg"

wine "$setup" /S || fail "the installer failed (exit status $?)"
wineserver -w
cmp -s "$drive_c/Program Files/PICTRAIN/pictrain.dll" "$build64/src/pictrain.dll" ||
  fail "the 64-bit DLL is not under Program Files"
cmp -s "$drive_c/Program Files (x86)/PICTRAIN/pictrain.dll" "$build32/src/pictrain.dll" ||
  fail "the 32-bit DLL is not under Program Files (x86)"
[ "$(server_of 64)" = 'C:\Program Files\PICTRAIN\pictrain.dll' ] || fail "the 64-bit class names $(server_of 64)"
[ "$(server_of 32)" = 'C:\Program Files (x86)\PICTRAIN\pictrain.dll' ] || fail "the 32-bit class names $(server_of 32)"
for ext in BMP DIB PCX GIF TIF; do
  for view in 64 32; do
    [ "$(extension_names $ext $view)" = "$ours" ] || fail "$ext is not mapped in the $view-bit view"
  done
done
wine reg query 'HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\PICTRAIN' /v UninstallString \
  /reg:32 2>/dev/null | tr -d '\r' | grep -q 'C:\\Program Files\\PICTRAIN\\Uninstall.exe' ||
  fail "no uninstaller in the list of installed programs"
echo "installed: both DLLs in place and registered, the uninstaller listed"

run_tests tests64 "$build64/tests/win32/avihost-tests.exe" "$(winepath -w "$work/fixtures64")"
compare_outputs "$work/fixtures64"
run_tests tests32 "$build32/tests/win32/avihost-tests.exe" "$(winepath -w "$work/fixtures32")"
compare_outputs "$work/fixtures32"

wine 'C:\Program Files\PICTRAIN\Uninstall.exe' /S || fail "the uninstaller failed (exit status $?)"
# The uninstaller goes on in a copy of itself: wait for every program.
wineserver -w
files "$work/files-after.txt"
cmp -s "$work/files-before.txt" "$work/files-after.txt" ||
  { diff "$work/files-before.txt" "$work/files-after.txt" >&2; fail "uninstalling left files"; }
snapshot "$work/registry-after.reg"
same_snapshots "$work/registry-before.reg" "$work/registry-after.reg" "installing and uninstalling"
echo "installed, tested in both bitnesses, uninstalled without a trace"
