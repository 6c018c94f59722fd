# Plants one bad include at a time in a small tree and runs the layout check
# over it: each must fail and name the planted file; the tree without a
# plant must pass. Run with -DCHECK=<CheckLayout.cmake> -DWORK_DIR=<dir>.
cmake_minimum_required(VERSION 3.25)

# The table, to plant from every folder.
file(STRINGS ${CHECK} _rows REGEX "^  \"[a-z0-9/]+ +pictrain_")
set(_folders "")
foreach(_row IN LISTS _rows)
  string(REGEX REPLACE "^  \"([a-z0-9/]+) .*" "\\1" _folder "${_row}")
  list(APPEND _folders ${_folder})
endforeach()
list(LENGTH _folders _count)
if(_count LESS 5)
  message(FATAL_ERROR "read only ${_count} folders from ${CHECK}")
endif()

# A clean tree: one file per folder, including a file of its own folder
# (beside it, and from src/) and the platform's types.
function(make_tree root)
  file(REMOVE_RECURSE ${root})
  foreach(_folder IN LISTS _folders)
    file(WRITE ${root}/src/${_folder}/own.h "#pragma once\n")
    file(WRITE ${root}/src/${_folder}/own.cpp "#include \"own.h\"\n#include \"${_folder}/own.h\"\n#include <cstdio>\n")
  endforeach()
  file(WRITE ${root}/tools/host/main.cpp "#include \"pictrain/pictrain.h\"\n#include \"main.h\"\n")
  file(WRITE ${root}/tools/host/main.h "#pragma once\n")
endfunction()

# Runs the check over root; expect "pass" or the name of the file it must blame.
function(expect root what)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -P ${CHECK}
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(what STREQUAL "pass")
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "the clean tree fails the check:\n${_err}")
    endif()
  elseif(_rc EQUAL 0)
    message(FATAL_ERROR "the check passes a tree with a planted include in ${what}")
  elseif(NOT _err MATCHES "${what} includes")
    message(FATAL_ERROR "the check fails, but does not name ${what}:\n${_err}")
  endif()
endfunction()

set(_root ${WORK_DIR}/tree)
make_tree(${_root})
expect(${_root} pass)

set(_cases 0)
foreach(_folder IN LISTS _folders)
  # A climb out of the folder, to a file that exists.
  make_tree(${_root})
  file(APPEND ${_root}/src/${_folder}/own.cpp "#include \"../${_folder}/own.h\"\n")
  expect(${_root} src/${_folder}/own.cpp)
  # A climb out of src/.
  make_tree(${_root})
  file(APPEND ${_root}/src/${_folder}/own.h "#include \"../../tools/host/main.h\"\n")
  expect(${_root} src/${_folder}/own.h)
  # Every later folder, named from src/ (codecs before formats may not name
  # each other either: the codec after this one stands for that).
  set(_later FALSE)
  foreach(_other IN LISTS _folders)
    if(_other STREQUAL _folder)
      set(_later TRUE)
    elseif(_later)
      make_tree(${_root})
      file(APPEND ${_root}/src/${_folder}/own.cpp "#include \"${_other}/own.h\"\n")
      expect(${_root} src/${_folder}/own.cpp)
      math(EXPR _cases "${_cases} + 1")
    endif()
  endforeach()
  math(EXPR _cases "${_cases} + 2")
endforeach()

# A host that reaches into the module, or climbs.
make_tree(${_root})
file(APPEND ${_root}/tools/host/main.cpp "#include \"sequence/own.h\"\n")
expect(${_root} tools/host/main.cpp)
make_tree(${_root})
file(APPEND ${_root}/tools/host/main.cpp "#include \"../../src/sequence/own.h\"\n")
expect(${_root} tools/host/main.cpp)
math(EXPR _cases "${_cases} + 2")

file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "${_cases} planted includes refused, the clean tree passed")
