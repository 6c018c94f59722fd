# Cross-building for 32-bit (x86) Windows with Debian's mingw-w64, its win32
# threading flavour (g++-mingw-w64-i686-win32): cmake --preset win32. As for
# 64 bits (mingw-w64-x86_64.cmake), the C++ library has no std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(PICTRAIN_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${PICTRAIN_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${PICTRAIN_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${PICTRAIN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PICTRAIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian has no mingw-w64 libjpeg: the DLL refuses JPEG-compressed TIFF.
set(PICTRAIN_JPEG OFF CACHE BOOL "Read JPEG-compressed TIFF through libjpeg-turbo")
