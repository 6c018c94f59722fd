#!/bin/sh
# The install as a user makes it: `cmake --install --prefix` into a new
# folder, pictrain run from outside the build tree finds its module in
# <prefix>/lib, and the README's host builds against the installed CMake
# package and pkg-config file and reads the sample.
#
#   install_test.sh BUILD SOURCE [CXXFLAGS]   (CXXFLAGS: the sanitizer flags the module was built with)
set -eu
build="$1"
source="$2"
cxxflags="${3:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix with space"
cmake --install "$build" --prefix "$prefix" >/dev/null

cd /
version=$("$prefix/bin/pictrain" --version)
echo "$version"
libdir=$(dirname "$(find "$prefix" -name libpictrain.so | head -n 1)")
echo "$version" | grep -qx "module $libdir/libpictrain.so"
"$prefix/bin/pictrain" check -j 1 "$source/samples/shot0001.bmp"

# The README's host: the first C++ block of the README, verbatim.
mkdir "$work/host"
sed -n '/^```cpp$/,/^```$/p' "$source/README.md" | sed '1d;$d' | sed '/^```/,$d' >"$work/host/host.cpp"
cat >"$work/host/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(readme_host CXX)
find_package(pictrain 0.1 REQUIRED)
add_executable(host host.cpp)
target_link_libraries(host PRIVATE pictrain::pictrain)
CMAKE
cmake -S "$work/host" -B "$work/host/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$cxxflags" >/dev/null
cmake --build "$work/host/build" >/dev/null
PICTRAIN_MODULE="$libdir/libpictrain.so" "$work/host/build/host" "$source/samples/shot0001.bmp" | tee "$work/cmake.txt"
grep -qx "6 frames, 48 x 32, the first format 48 bytes" "$work/cmake.txt"

# The same host through pkg-config.
PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --exists pictrain
flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs pictrain)
eval "c++ -std=c++20 $cxxflags -o \"\$work/host/host-pc\" \"\$work/host/host.cpp\" $flags"
# (pkg-config writes a space in a path as "\ ".)
module=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --variable=module pictrain | sed "s/\\\\ / /g")
PICTRAIN_MODULE="$module" "$work/host/host-pc" "$source/samples/shot0001.bmp" | grep -qx "6 frames, 48 x 32, the first format 48 bytes"
# Without the variable, an install outside the loader's path: the host says why.
status=0
env -u PICTRAIN_MODULE "$work/host/host-pc" "$source/samples/shot0001.bmp" 2>"$work/noload.txt" || status=$?
[ "$status" = 3 ]
grep -q "^the module cannot be loaded: .*libpictrain.so.*(set PICTRAIN_MODULE to its path)$" "$work/noload.txt"
echo "install: all passed"
