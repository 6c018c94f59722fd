# Cross-building for 64-bit Windows with Debian's mingw-w64, its win32
# threading flavour (g++-mingw-w64-x86-64-win32, no winpthreads): cmake
# --preset win64. Its C++ library has no std::mutex; the platform takes its
# lock from the system (platform/oslock.h).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PICTRAIN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PICTRAIN_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${PICTRAIN_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${PICTRAIN_MINGW_TRIPLET}-windres)

# Libraries and headers of the target only (zlib from libz-mingw-w64-dev);
# programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${PICTRAIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian has no mingw-w64 libjpeg: the DLL refuses JPEG-compressed TIFF.
set(PICTRAIN_JPEG OFF CACHE BOOL "Read JPEG-compressed TIFF through libjpeg-turbo")
