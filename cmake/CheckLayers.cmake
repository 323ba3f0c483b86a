# Fails when a source of a subsystem library (or of a test folder) includes a header of a library it
# does not use.
# cmake -DZOL_LAYER_TABLE=<build>/layers/table.cmake -DZOL_SOURCE_DIR=<tree> -P CheckLayers.cmake
# The table is written by zol_layer_check() from cmake/Layers.cmake; headers outside the subsystem
# folders (generated, third-party) are not checked. The tests' table (zol_test_layer_check()) adds
# the test folders; with -DZOL_LAYER_ONLY_TESTS=ON only their files are checked.
cmake_minimum_required(VERSION 3.25)
include("${ZOL_LAYER_TABLE}")

set(dirs "")
foreach(lib ${ZOL_LAYER_LIBS})
  list(APPEND dirs "${ZOL_LAYER_DIR_${lib}}")
endforeach()
list(REMOVE_DUPLICATES dirs)

# The library that owns a file (path relative to the tree): the one whose FILES name its stem, else
# the folder's library without FILES. "-" for a folder inside a subsystem folder with no library.
function(owner_of path out)
  get_filename_component(dir "${path}" DIRECTORY)
  get_filename_component(stem "${path}" NAME_WLE)
  set(found "")
  foreach(lib ${ZOL_LAYER_LIBS})
    if(ZOL_LAYER_DIR_${lib} STREQUAL dir)
      if(ZOL_LAYER_FILES_${lib})
        if(stem IN_LIST ZOL_LAYER_FILES_${lib})
          set(${out} ${lib} PARENT_SCOPE)
          return()
        endif()
      else()
        set(found ${lib})
      endif()
    endif()
  endforeach()
  if(NOT found)
    foreach(d ${dirs})
      if(dir MATCHES "^${d}/")
        set(found "-")
      endif()
    endforeach()
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(checked ${ZOL_LAYER_LIBS})
if(ZOL_LAYER_ONLY_TESTS)
  set(checked ${ZOL_LAYER_TEST_LIBS})
endif()

set(problems "")
set(count 0)
foreach(lib ${checked})
  set(dir "${ZOL_LAYER_DIR_${lib}}")
  file(GLOB files RELATIVE "${ZOL_SOURCE_DIR}" "${ZOL_SOURCE_DIR}/${dir}/*.h"
    "${ZOL_SOURCE_DIR}/${dir}/*.cpp" "${ZOL_SOURCE_DIR}/${dir}/*.c")
  foreach(f ${files})
    owner_of("${f}" own)
    if(NOT own STREQUAL lib)
      continue()
    endif()
    file(STRINGS "${ZOL_SOURCE_DIR}/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
      if(NOT EXISTS "${ZOL_SOURCE_DIR}/${header}")
        continue()
      endif()
      owner_of("${header}" used)
      if(used STREQUAL "" OR used STREQUAL lib OR used IN_LIST ZOL_LAYER_USES_${lib}
         OR used IN_LIST ZOL_LAYER_ALLOW_${lib} OR header IN_LIST ZOL_LAYER_ALLOW_${lib})
        continue()
      endif()
      if(used STREQUAL "-")
        get_filename_component(hdir "${header}" DIRECTORY)
        string(APPEND problems "  ${f} includes ${header}, but ${hdir}/ has no library in the layer table\n")
      else()
        set(me "${ZOL_LAYER_TARGET_${lib}}")
        string(APPEND problems "  ${f} (${me}) includes ${header} of ${ZOL_LAYER_TARGET_${used}}, which ${me} does not use\n")
      endif()
      math(EXPR count "${count} + 1")
    endforeach()
  endforeach()
endforeach()

if(count GREATER 0)
  message(FATAL_ERROR "${count} include(s) run against the layers:\n${problems}"
    "Declare a use that runs down the layers with zol_uses in cmake/Layers.cmake; one that runs up "
    "is moved down, or listed there with zol_allow and its reason. A test that reaches above the library "
    "its folder links moves to a folder that links what it uses (tests/CMakeLists.txt).")
endif()
