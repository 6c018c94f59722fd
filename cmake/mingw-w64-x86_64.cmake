# Cross-building for 64-bit Windows with Debian's mingw-w64: cmake --preset
# win64. The posix threading flavour (g++-mingw-w64-x86-64-posix), whose
# C++ library has std::mutex and std::thread (over winpthreads, linked in
# statically with the rest); GCC 12's win32 flavour has neither.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PICTRAIN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PICTRAIN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PICTRAIN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PICTRAIN_MINGW_TRIPLET}-windres)

# Libraries and headers of the target only (zlib from libz-mingw-w64-dev);
# programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${PICTRAIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
