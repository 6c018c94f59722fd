# The layering the tree keeps: every file under src/frames/ includes only
# src/platform/ and src/frames/ (and system headers). Run as a script
# (cmake -DSOURCE_DIR=... -P CheckLayout.cmake) by the tests, and at
# configure time, so that an upward include fails early.
if(NOT SOURCE_DIR)
  set(SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
endif()
file(GLOB_RECURSE _pictrain_frame_files ${SOURCE_DIR}/src/frames/*.h ${SOURCE_DIR}/src/frames/*.cpp)
set(_pictrain_layout_errors "")
foreach(_file IN LISTS _pictrain_frame_files)
  file(STRINGS ${_file} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(_line IN LISTS _includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" _header "${_line}")
    if(NOT _header MATCHES "^(platform|frames)/")
      string(APPEND _pictrain_layout_errors "\n  ${_file} includes \"${_header}\"")
    endif()
  endforeach()
endforeach()
if(_pictrain_layout_errors)
  message(FATAL_ERROR "src/frames/ may include only src/platform/ and src/frames/:${_pictrain_layout_errors}")
endif()
