# Runs the layer check over a copy of the subsystem folders: the tree as it stands passes, and each
# include or App call written against the layers into the copy fails the check, naming the file and
# the header or method. Includes are planted in every spelling (quotes, angle brackets, a path
# relative to the file), as a header outside the library folders, and through an allowed header.
# cmake -DZOL_LAYER_TABLE=... -DZOL_SOURCE_DIR=... -DZOL_WORK_DIR=<empty scratch folder> -P ...
cmake_minimum_required(VERSION 3.25)
include("${ZOL_LAYER_TABLE}")
set(check "${CMAKE_CURRENT_LIST_DIR}/CheckLayers.cmake")

file(REMOVE_RECURSE "${ZOL_WORK_DIR}")
file(MAKE_DIRECTORY "${ZOL_WORK_DIR}")
# The top folder of every subsystem and test folder, copied whole (audio/ brings audio/deck/ and
# the others inside it, tests/audio/ the test folders inside it).
foreach(lib ${ZOL_LAYER_LIBS})
  string(REGEX MATCH "^(tests/)?[^/]+" top "${ZOL_LAYER_DIR_${lib}}")
  get_filename_component(parent "${top}" DIRECTORY)
  if(NOT EXISTS "${ZOL_WORK_DIR}/${top}")
    file(COPY "${ZOL_SOURCE_DIR}/${top}" DESTINATION "${ZOL_WORK_DIR}/${parent}")
  endif()
endforeach()

# The check runs on a copy of the table, so that a case may add an allowance of its own.
set(table "${ZOL_WORK_DIR}/layers-table.cmake")
file(READ "${ZOL_LAYER_TABLE}" table_text)
file(WRITE "${table}" "${table_text}")

function(run_check out_rc out_text)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DZOL_LAYER_TABLE=${table}
      -DZOL_SOURCE_DIR=${ZOL_WORK_DIR} -P "${check}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  set(${out_rc} "${rc}" PARENT_SCOPE)
  set(${out_text} "${o}${e}" PARENT_SCOPE)
endfunction()

run_check(rc text)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The unchanged tree fails the layer check:\n${text}")
endif()

# The files of a library with one of the given extensions, sorted (its folder, its stems only).
function(files_with lib exts out)
  set(dir "${ZOL_LAYER_DIR_${lib}}")
  set(claimed "")
  foreach(other ${ZOL_LAYER_LIBS})
    if(ZOL_LAYER_DIR_${other} STREQUAL dir)
      list(APPEND claimed ${ZOL_LAYER_FILES_${other}})
    endif()
  endforeach()
  set(globs "")
  foreach(e ${exts})
    list(APPEND globs "${ZOL_WORK_DIR}/${dir}/*.${e}")
  endforeach()
  file(GLOB files RELATIVE "${ZOL_WORK_DIR}" ${globs})
  list(SORT files)
  set(kept "")
  foreach(f ${files})
    get_filename_component(stem "${f}" NAME_WLE)
    if((ZOL_LAYER_FILES_${lib} AND stem IN_LIST ZOL_LAYER_FILES_${lib})
       OR (NOT ZOL_LAYER_FILES_${lib} AND NOT stem IN_LIST claimed))
      list(APPEND kept "${f}")
    endif()
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

# The file at `index` (from 0) of a library with one of the given extensions.
function(nth_file lib exts index out)
  files_with(${lib} "${exts}" files)
  list(LENGTH files n)
  if(index GREATER_EQUAL n)
    message(FATAL_ERROR "zol_${lib} has fewer than ${index}+1 files with ${exts} in ${ZOL_LAYER_DIR_${lib}}/")
  endif()
  list(GET files ${index} f)
  set(${out} "${f}" PARENT_SCOPE)
endfunction()

# Remembers a file of the copy (put back by restore_planted) and appends text to it.
set(planted "")
macro(plant file text)
  if(NOT "${file}" IN_LIST planted)
    list(APPEND planted "${file}")
    if(EXISTS "${ZOL_WORK_DIR}/${file}")
      file(READ "${ZOL_WORK_DIR}/${file}" original_${file})
      set(created_${file} OFF)
    else()
      set(original_${file} "")
      set(created_${file} ON)
    endif()
  endif()
  file(APPEND "${ZOL_WORK_DIR}/${file}" "${text}")
endmacro()
macro(restore_planted)
  foreach(f ${planted})
    if(created_${f})
      file(REMOVE "${ZOL_WORK_DIR}/${f}")
    else()
      file(WRITE "${ZOL_WORK_DIR}/${f}" "${original_${f}}")
    endif()
  endforeach()
  set(planted "")
  file(WRITE "${table}" "${table_text}")
endmacro()

# Runs the check on the changed copy, which then is put back: it must fail and name every one of
# the expected uses (the cases planted together are in different files or name different headers,
# so each is reported on its own).
function(expect_refused what)
  run_check(rc text)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${what} passed the layer check")
  endif()
  foreach(expected ${ARGN})
    string(FIND "${text}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "The failure for ${what} does not say \"${expected}\":\n${text}")
    endif()
    message(STATUS "refused: ${expected}")
  endforeach()
endfunction()
function(expect_passed what)
  run_check(rc text)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} fails the layer check:\n${text}")
  endif()
  message(STATUS "passed: ${what}")
endfunction()

# Includes: library whose source gets the include | library whose header it includes ("-" for a
# header in a folder inside a subsystem folder that has no library). Each case is planted in every
# spelling: from the top of the tree in quotes and in angle brackets, and relative to the including
# file (the n-th spelling includes the library's n-th header, so that each is reported).
set(cases "library|app" "analysis|decks" "platform|app_base" "audio_deck|audio" "decks|ui"
  "app_base|analysis" "ui|-")
# A unit test above its folder's library, and one that borrows a helper of an App-level folder (the
# case "test_library|test_decks+app": the helper added there includes the App's first header).
if(ZOL_LAYER_TEST_LIBS)
  list(APPEND cases "test_analysis|app" "test_library|test_decks+app")
endif()
set(spellings quoted angled relative dotted)
foreach(spelling ${spellings})
  list(FIND spellings ${spelling} index)
  set(expected "")
  foreach(c ${cases})
    string(REPLACE "|" ";" parts "${c}")
    list(GET parts 0 from)
    list(GET parts 1 to)
    nth_file(${from} "cpp;c" 0 file)
    get_filename_component(fdir "${file}" DIRECTORY)
    set(me "${ZOL_LAYER_TARGET_${from}}")
    if(to STREQUAL "-")
      set(header "${ZOL_LAYER_DIR_${from}}/unlisted/widget_${spelling}.h")
      plant("${header}" "#pragma once\n")
      list(APPEND expected "${ZOL_LAYER_DIR_${from}}/unlisted/ has no library in the layer table")
    elseif(to MATCHES "^(.+)\\+(.+)$")
      set(helper_lib "${CMAKE_MATCH_1}")
      set(to "${CMAKE_MATCH_2}")
      nth_file(${to} "h" ${index} inner)
      set(header "${ZOL_LAYER_DIR_${helper_lib}}/borrowed_helper_${spelling}.h")
      plant("${header}" "#pragma once\n#include \"${inner}\"\n")
      list(APPEND expected "${file} (${me}) includes ${inner} (through ${header}) of ${ZOL_LAYER_TARGET_${to}}, which ${me} does not use")
    else()
      nth_file(${to} "h" ${index} header)
      list(APPEND expected "${file} (${me}) includes ${header} of ${ZOL_LAYER_TARGET_${to}}, which ${me} does not use")
    endif()
    file(RELATIVE_PATH relative "${ZOL_WORK_DIR}/${fdir}" "${ZOL_WORK_DIR}/${header}")
    if(spelling STREQUAL "quoted")
      set(line "#include \"${header}\"")
    elseif(spelling STREQUAL "angled")
      set(line "#include <${header}>")
    elseif(spelling STREQUAL "relative")
      set(line "#include \"${relative}\"")
    else()
      set(line "#  include \"./${relative}\"")
    endif()
    plant("${file}" "${line}\n")
  endforeach()
  expect_refused("includes written ${spelling}" ${expected})
  restore_planted()
endforeach()

# A header of the tree outside every library folder, at the top and beside the subsystem folders.
set(expected "")
set(index 0)
foreach(header "loose_helper.h" "shared/loose_helper.h" "ui/loose_helper.h")
  nth_file(decks "cpp" ${index} file)
  math(EXPR index "${index} + 1")
  plant("${header}" "#pragma once\n")
  plant("${file}" "#include \"${header}\"\n")
  get_filename_component(hdir "${header}" DIRECTORY)
  if(hdir STREQUAL "")
    set(hdir ".")
  endif()
  list(APPEND expected "${file} includes ${header}, but ${hdir}/ has no library in the layer table")
endforeach()
expect_refused("headers outside the library folders" ${expected})
file(REMOVE_RECURSE "${ZOL_WORK_DIR}/shared")
restore_planted()

# A route through an allowed header: zol_library is allowed one header of zol_audio (added to the
# copy of the table); including it alone passes, and once that header includes one of zol_audio_deck
# (which zol_audio uses, zol_library does not), the library's source is refused through it.
nth_file(library "cpp" 0 file)
nth_file(audio "h" 0 allowed)
nth_file(audio_deck "h" 0 inner)
# An App method defined in zol_ui_browser, called from zol_ui_decks (which uses zol_ui_browser).
nth_file(ui_browser "cpp" 0 definer)
nth_file(ui_decks "cpp" 0 downward)
set(upward_definition "\nvoid App::zolPlantedUpward() {\n}\n")
file(APPEND "${table}" "list(APPEND ZOL_LAYER_ALLOW_library \"${allowed}\")\n")
plant("${file}" "#include \"${allowed}\"\n")
plant("${definer}" "${upward_definition}")
plant("${downward}" "\nvoid zolPlantedCaller(App& app) {\n  app.zolPlantedUpward()\;\n}\n")
expect_passed("an allowed header, and a call of an App method of a library the caller uses")
plant("${allowed}" "#include \"${inner}\"\n")
expect_refused("${file} reaching ${inner} through ${allowed}"
  "${file} (zol_library) includes ${inner} (through ${allowed}) of zol_audio_deck, which zol_library does not use")
restore_planted()

# Calls: the same method called from zol_library (which includes nothing of the App's) and from
# zol_decks, in each form the check reads, one file each.
plant("${definer}" "${upward_definition}")
set(forms
  "library|\nvoid zolPlantedCaller(App& host) {\n  host.zolPlantedUpward()\;\n}\n"
  "library|\nvoid zolPlantedCaller(App* host) {\n  host->zolPlantedUpward()\;\n}\n"
  "decks|\nvoid zolPlantedCaller(zol::App& app) {\n  app.zolPlantedUpward()\;\n}\n"
  "decks|\nvoid App::zolPlantedCaller() {\n  if (true) zolPlantedUpward()\;\n}\n"
  "decks|\nvoid zolPlantedCaller() {\n  App::zolPlantedUpward()\;\n}\n")
set(expected "")
set(index_library 0)
set(index_decks 0)
foreach(form ${forms})
  string(REGEX MATCH "^([^|]+)\\|(.*)$" m "${form}")
  set(caller "${CMAKE_MATCH_1}")
  set(code "${CMAKE_MATCH_2}")
  nth_file(${caller} "cpp" ${index_${caller}} file)
  math(EXPR index_${caller} "${index_${caller}} + 1")
  plant("${file}" "${code}")
  list(APPEND expected "${file} (zol_${caller}) calls App::zolPlantedUpward, defined in ${definer} of zol_ui_browser, which zol_${caller} does not use")
endforeach()
expect_refused("calls of App::zolPlantedUpward" ${expected})
restore_planted()
file(REMOVE_RECURSE "${ZOL_WORK_DIR}")
