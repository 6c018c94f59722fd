#!/bin/sh
# Writes pictrain.reg for a pictrain.dll where it lies: the extensions BMP,
# DIB, PCX, GIF and TIF under AVIFile\Extensions name the handler's class,
# and the class names the DLL as its in-process server.
#   make-reg.sh DLL [OUT]   DLL: a Windows path (C:\...), or a Unix path
#                           that winepath turns into one; OUT: default stdout
set -eu
[ $# -ge 1 ] || { echo "usage: $0 DLL [OUT.reg]" >&2; exit 2; }
dll=$1
case $dll in
  [A-Za-z]:\\*) ;;
  *) dll=$(winepath -w "$dll" 2>/dev/null) || { echo "$0: winepath cannot name $1" >&2; exit 1; } ;;
esac
clsid='{00020006-0000-0000-C000-000000000046}'
escaped=$(printf '%s' "$dll" | sed 's/\\/\\\\/g; s/"/\\"/g')
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  for ext in BMP DIB PCX GIF TIF; do
    printf '[HKEY_CLASSES_ROOT\\AVIFile\\Extensions\\%s]\r\n@="%s"\r\n\r\n' "$ext" "$clsid"
  done
  printf '[HKEY_CLASSES_ROOT\\CLSID\\%s]\r\n@="PICTRAIN frame sequence handler"\r\n\r\n' "$clsid"
  printf '[HKEY_CLASSES_ROOT\\CLSID\\%s\\InprocServer32]\r\n@="%s"\r\n"ThreadingModel"="Apartment"\r\n' \
    "$clsid" "$escaped"
} > "${2:-/dev/stdout}"
