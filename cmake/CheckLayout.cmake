# The layering the tree keeps, as one table: each folder of src/, the
# libraries it builds (the first is the folder's; sequence/ also builds the
# naming and sidecar-text libraries the hosts link, over public headers),
# and the folders its files may include besides its own.
# "pictrain" is the public header (include/pictrain/). A folder includes
# only folders before it: platform, frames, codecs, formats, sequence,
# server, win32; codecs never include each other, and above the dispatch
# (formats) nothing names a codec.
#
# Included at configure time by src/CMakeLists.txt, which then also checks
# that each library links only the libraries of the folders it may include;
# run as a script (cmake -DSOURCE_DIR=... -P CheckLayout.cmake) by the
# tests, over this tree or a planted one. Every quoted include is checked:
# one that climbs (a ".." in its path) or names a folder its file may not
# include fails; so does a file in no folder of the table. Under tools/,
# a host includes only the public headers (pictrain/), files of its own
# folder and those of the hosts PICTRAIN_TOOLS_LAYOUT lets it use.
#
#   folder        library               may include
set(PICTRAIN_LAYOUT
  "platform       pictrain_platform"
  "frames         pictrain_framecore,pictrain_pixelcap    platform pictrain"
  "codecs/pcx     pictrain_pcx          platform frames"
  "codecs/gif     pictrain_gif          platform frames"
  "codecs/tiff    pictrain_tiff         platform frames"
  "formats        pictrain_formats      platform frames codecs/pcx codecs/gif codecs/tiff"
  "sequence       pictrain_sequence,pictrain_naming,pictrain_sidecartext  platform pictrain frames formats"
  "server         pictrain_server       platform pictrain frames formats sequence"
  "win32          pictrain_win32faces   platform pictrain frames formats sequence server")

# Run as a script, the policies of the project's CMake (IN_LIST) are set here.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# Hosts: each folder of tools/ and the other hosts' folders it may use (the
# GStreamer plugin shares pictrain's conversions, names and reasons).
#   folder        may include
set(PICTRAIN_TOOLS_LAYOUT
  "pictrain"
  "gstreamer      pictrain")

# Split the table: PICTRAIN_LAYOUT_FOLDERS, and for each folder F
# PICTRAIN_LAYOUT_LIBRARIES_<F> and PICTRAIN_LAYOUT_MAY_<F> (slashes as _).
set(PICTRAIN_LAYOUT_FOLDERS "")
foreach(_row IN LISTS PICTRAIN_LAYOUT)
  string(REGEX REPLACE "[ \t]+" ";" _fields "${_row}")
  list(POP_FRONT _fields _folder _libraries)
  string(REPLACE "/" "_" _key "${_folder}")
  string(REPLACE "," ";" _libraries "${_libraries}")
  list(APPEND PICTRAIN_LAYOUT_FOLDERS ${_folder})
  set(PICTRAIN_LAYOUT_LIBRARIES_${_key} ${_libraries})
  set(PICTRAIN_LAYOUT_MAY_${_key} ${_fields})
endforeach()

# The folder of the table that holds path (relative to src/), longest first
# so that codecs/pcx wins over a shorter name; empty when there is none.
function(_pictrain_layout_folder path out)
  set(_best "")
  foreach(_folder IN LISTS PICTRAIN_LAYOUT_FOLDERS ITEMS pictrain)
    string(LENGTH "${_folder}" _len)
    string(LENGTH "${_best}" _bestlen)
    if(path MATCHES "^${_folder}/" AND _len GREATER _bestlen)
      set(_best ${_folder})
    endif()
  endforeach()
  set(${out} "${_best}" PARENT_SCOPE)
endfunction()

# The quoted includes of file, one list entry each.
function(_pictrain_layout_includes file out)
  file(STRINGS ${file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(_headers "")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" _header "${_line}")
    list(APPEND _headers "${_header}")
  endforeach()
  set(${out} "${_headers}" PARENT_SCOPE)
endfunction()

function(pictrain_check_layout source_dir)
  set(_errors "")
  set(_src ${source_dir}/src)

  file(GLOB_RECURSE _files RELATIVE ${_src} ${_src}/*.h ${_src}/*.hpp ${_src}/*.c ${_src}/*.cpp)
  foreach(_rel IN LISTS _files)
    _pictrain_layout_folder("${_rel}" _folder)
    if(NOT _folder OR _folder STREQUAL "pictrain")
      string(APPEND _errors "\n  src/${_rel} lies in no folder of the layout table")
      continue()
    endif()
    string(REPLACE "/" "_" _key "${_folder}")
    get_filename_component(_dir ${_rel} DIRECTORY)
    _pictrain_layout_includes(${_src}/${_rel} _headers)
    foreach(_header IN LISTS _headers)
      if(_header MATCHES "(^|/)\\.\\.(/|$)")
        string(APPEND _errors "\n  src/${_rel} includes \"${_header}\", which climbs: name it from src/")
        continue()
      endif()
      # Beside the file (as "types.h" in platform/), else from src/ or
      # include/, as the compiler looks.
      if(EXISTS ${_src}/${_dir}/${_header})
        set(_target ${_dir}/${_header})
      else()
        set(_target ${_header})
      endif()
      _pictrain_layout_folder("${_target}" _to)
      if(NOT _to)
        string(APPEND _errors "\n  src/${_rel} includes \"${_header}\", in no folder of the layout table")
      elseif(NOT _to STREQUAL _folder AND NOT _to IN_LIST PICTRAIN_LAYOUT_MAY_${_key})
        list(JOIN PICTRAIN_LAYOUT_MAY_${_key} ", " _may)
        if(_may)
          set(_may " and ${_may}")
        endif()
        string(APPEND _errors "\n  src/${_rel} includes \"${_header}\": ${_folder}/ may include only itself${_may}")
      endif()
    endforeach()
  endforeach()

  # Hosts: the public headers, their own files and those of the hosts the
  # tools table lets them use; nothing of the module's.
  set(_tools_may "")
  foreach(_row IN LISTS PICTRAIN_TOOLS_LAYOUT)
    string(REGEX REPLACE "[ \t]+" ";" _fields "${_row}")
    list(POP_FRONT _fields _tool)
    set(_tools_may_${_tool} ${_fields})
  endforeach()
  file(GLOB_RECURSE _files RELATIVE ${source_dir}/tools ${source_dir}/tools/*.h ${source_dir}/tools/*.hpp
       ${source_dir}/tools/*.c ${source_dir}/tools/*.cpp)
  foreach(_rel IN LISTS _files)
    get_filename_component(_dir ${_rel} DIRECTORY)
    string(REGEX REPLACE "/.*" "" _tool "${_rel}")
    _pictrain_layout_includes(${source_dir}/tools/${_rel} _headers)
    foreach(_header IN LISTS _headers)
      # Where the include lands beside the file, ".." resolved.
      get_filename_component(_landed ${source_dir}/tools/${_dir}/${_header} ABSOLUTE)
      file(RELATIVE_PATH _landedrel ${source_dir}/tools ${_landed})
      string(REGEX REPLACE "/.*" "" _to "${_landedrel}")
      if(EXISTS ${_landed} AND NOT _landedrel MATCHES "^\\.\\./" AND
         (_to STREQUAL _tool OR _to IN_LIST _tools_may_${_tool}))
        continue()  # the host's own file, or one of a host it may use
      endif()
      if(_header MATCHES "^pictrain/" AND NOT _header MATCHES "(^|/)\\.\\.(/|$)")
        continue()  # the public headers
      endif()
      if(_header MATCHES "(^|/)\\.\\.(/|$)")
        string(APPEND _errors "\n  tools/${_rel} includes \"${_header}\", which climbs to ${_landedrel}")
      else()
        string(APPEND _errors "\n  tools/${_rel} includes \"${_header}\": a host includes only the public"
                              " headers (pictrain/), its own files and those of the hosts it may use")
      endif()
    endforeach()
  endforeach()

  if(_errors)
    message(FATAL_ERROR "The layout is broken:${_errors}")
  endif()
endfunction()

# Each folder's libraries link only libraries of their own folder and of
# the folders it may include (and libraries from outside, as TIFF links
# libdeflate). Called by src/CMakeLists.txt once every library is defined.
function(pictrain_check_layout_links)
  set(_errors "")
  foreach(_folder IN LISTS PICTRAIN_LAYOUT_FOLDERS)
    string(REPLACE "/" "_" _key "${_folder}")
    set(_allowed ${PICTRAIN_LAYOUT_LIBRARIES_${_key}})
    foreach(_may IN LISTS PICTRAIN_LAYOUT_MAY_${_key})
      string(REPLACE "/" "_" _maykey "${_may}")
      list(APPEND _allowed ${PICTRAIN_LAYOUT_LIBRARIES_${_maykey}})
    endforeach()
    foreach(_library IN LISTS PICTRAIN_LAYOUT_LIBRARIES_${_key})
      if(NOT TARGET ${_library})
        continue()
      endif()
      get_target_property(_links ${_library} LINK_LIBRARIES)
      if(NOT _links)
        set(_links "")
      endif()
      list(FILTER _links INCLUDE REGEX "^pictrain_")
      list(REMOVE_ITEM _links pictrain_public_headers ${_library})
      foreach(_link IN LISTS _links)
        if(NOT _link IN_LIST _allowed)
          list(JOIN _allowed ", " _may)
          string(APPEND _errors "\n  ${_library} (${_folder}/) links ${_link}; it may link only ${_may}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(_errors)
    message(FATAL_ERROR "The layout is broken:${_errors}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT SOURCE_DIR)
    set(SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
  endif()
  pictrain_check_layout(${SOURCE_DIR})
else()
  pictrain_check_layout(${PROJECT_SOURCE_DIR})
endif()
