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

# The first file of a library with one of the given extensions (its folder, its stems only).
function(first_file lib exts out)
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
  foreach(f ${files})
    get_filename_component(stem "${f}" NAME_WLE)
    if((ZOL_LAYER_FILES_${lib} AND stem IN_LIST ZOL_LAYER_FILES_${lib})
       OR (NOT ZOL_LAYER_FILES_${lib} AND NOT stem IN_LIST claimed))
      set(${out} "${f}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "zol_${lib} has no file with ${exts} in ${dir}/")
endfunction()

# Runs the check on the changed copy: it must fail and say `expected`; then the copy is restored.
function(expect_refused what expected)
  run_check(rc text)
  foreach(f ${ARGN})
    file(WRITE "${ZOL_WORK_DIR}/${f}" "${original_${f}}")
  endforeach()
  if(rc EQUAL 0)
    message(FATAL_ERROR "${what} passed the layer check")
  endif()
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The failure for ${what} does not say \"${expected}\":\n${text}")
  endif()
  message(STATUS "refused: ${expected}")
endfunction()

# Remembers a file of the copy (restored by expect_refused) and appends text to it.
macro(plant file text)
  if(NOT DEFINED original_${file})
    if(EXISTS "${ZOL_WORK_DIR}/${file}")
      file(READ "${ZOL_WORK_DIR}/${file}" original_${file})
    else()
      set(original_${file} "")
    endif()
  endif()
  file(APPEND "${ZOL_WORK_DIR}/${file}" "${text}")
endmacro()

# Includes: library whose source gets the include | library whose header it includes ("-" for a
# header in a folder inside a subsystem folder that has no library)
set(cases "library|app" "analysis|decks" "platform|app_base" "audio_deck|audio" "decks|ui"
  "app_base|analysis" "ui|-")
# A unit test above its folder's library, and one that borrows a helper of an App-level folder (the
# case "test_library|test_decks+app": the helper added there includes the App's first header).
if(ZOL_LAYER_TEST_LIBS)
  list(APPEND cases "test_analysis|app" "test_library|test_decks+app")
endif()
foreach(c ${cases})
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 from)
  list(GET parts 1 to)
  first_file(${from} "cpp;c" file)
  set(me "${ZOL_LAYER_TARGET_${from}}")
  if(to STREQUAL "-")
    set(header "${ZOL_LAYER_DIR_${from}}/unlisted/widget.h")
    file(WRITE "${ZOL_WORK_DIR}/${header}" "#pragma once\n")
    set(expected "${ZOL_LAYER_DIR_${from}}/unlisted/ has no library in the layer table")
    set(spellings "\"${header}\"")
  elseif(to MATCHES "^(.+)\\+(.+)$")
    set(helper_lib "${CMAKE_MATCH_1}")
    set(to "${CMAKE_MATCH_2}")
    first_file(${to} "h" inner)
    set(header "${ZOL_LAYER_DIR_${helper_lib}}/borrowed_helper.h")
    file(WRITE "${ZOL_WORK_DIR}/${header}" "#pragma once\n#include \"${inner}\"\n")
    set(expected "${file} (${me}) includes ${inner} (through ${header}) of ${ZOL_LAYER_TARGET_${to}}, which ${me} does not use")
    set(spellings "\"${header}\"")
  else()
    first_file(${to} "h" header)
    set(expected "${file} (${me}) includes ${header} of ${ZOL_LAYER_TARGET_${to}}, which ${me} does not use")
    # Every spelling of the same include: from the top of the tree in quotes and in angle brackets,
    # and relative to the including file.
    get_filename_component(fdir "${file}" DIRECTORY)
    file(RELATIVE_PATH relative "${ZOL_WORK_DIR}/${fdir}" "${ZOL_WORK_DIR}/${header}")
    set(spellings "\"${header}\"" "<${header}>" "\"${relative}\"" "\"./${relative}\"")
  endif()
  foreach(spelling ${spellings})
    plant("${file}" "#include ${spelling}\n")
    expect_refused("${file} including ${spelling}" "${expected}" "${file}")
  endforeach()
endforeach()

# A header of the tree outside every library folder, at the top and beside the subsystem folders.
first_file(decks "cpp" file)
foreach(header "loose_helper.h" "shared/loose_helper.h" "ui/loose_helper.h")
  plant("${header}" "#pragma once\n")
  plant("${file}" "#include \"${header}\"\n")
  get_filename_component(hdir "${header}" DIRECTORY)
  if(hdir STREQUAL "")
    set(hdir ".")
  endif()
  expect_refused("${file} including ${header}" "${file} includes ${header}, but ${hdir}/ has no library in the layer table" "${file}")
  file(REMOVE "${ZOL_WORK_DIR}/${header}")
endforeach()

# A route through an allowed header: zol_library is allowed one header of zol_audio (added to the
# copy of the table); including it alone passes, and once that header includes one of zol_audio_deck
# (which zol_audio uses, zol_library does not), the library's source is refused through it.
first_file(library "cpp" file)
first_file(audio "h" allowed)
first_file(audio_deck "h" inner)
file(APPEND "${table}" "list(APPEND ZOL_LAYER_ALLOW_library \"${allowed}\")\n")
plant("${file}" "#include \"${allowed}\"\n")
run_check(rc text)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${file} including its allowed ${allowed} fails the layer check:\n${text}")
endif()
plant("${allowed}" "#include \"${inner}\"\n")
expect_refused("${file} reaching ${inner} through ${allowed}"
  "${file} (zol_library) includes ${inner} (through ${allowed}) of zol_audio_deck, which zol_library does not use"
  "${file}" "${allowed}")
file(WRITE "${table}" "${table_text}")

# Calls: an App method defined in zol_ui_browser, called from zol_library (which includes nothing of
# the App's) and from zol_decks in each form the check reads; the same method called from zol_ui_decks
# (which uses zol_ui_browser) passes.
first_file(ui_browser "cpp" definer)
plant("${definer}" "\nvoid App::zolPlantedUpward() {\n}\n")
set(forms
  "library|\nvoid zolPlantedCaller(App& host) {\n  host.zolPlantedUpward()\;\n}\n"
  "library|\nvoid zolPlantedCaller(App* host) {\n  host->zolPlantedUpward()\;\n}\n"
  "decks|\nvoid zolPlantedCaller(zol::App& app) {\n  app.zolPlantedUpward()\;\n}\n"
  "decks|\nvoid App::zolPlantedCaller() {\n  if (true) zolPlantedUpward()\;\n}\n"
  "decks|\nvoid zolPlantedCaller() {\n  App::zolPlantedUpward()\;\n}\n")
foreach(form ${forms})
  string(REGEX MATCH "^([^|]+)\\|(.*)$" m "${form}")
  set(caller "${CMAKE_MATCH_1}")
  set(code "${CMAKE_MATCH_2}")
  first_file(${caller} "cpp" file)
  plant("${file}" "${code}")
  expect_refused("${file} calling App::zolPlantedUpward"
    "${file} (zol_${caller}) calls App::zolPlantedUpward, defined in ${definer} of zol_ui_browser, which zol_${caller} does not use"
    "${file}")
endforeach()
first_file(ui_decks "cpp" file)
plant("${file}" "\nvoid zolPlantedCaller(App& app) {\n  app.zolPlantedUpward()\;\n}\n")
run_check(rc text)
file(WRITE "${ZOL_WORK_DIR}/${file}" "${original_${file}}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "A call of an App method of a library the caller uses fails the layer check:\n${text}")
endif()
file(REMOVE_RECURSE "${ZOL_WORK_DIR}")
