# zol_subsystem(NAME DIR [EXCLUDE file...] [FILES stem...]): the static library zol_NAME from the
# .cpp and .c files directly inside DIR. With FILES it takes only the files of those stems (text
# for text.h and text.cpp), and a library declared later for the same folder takes the rest. A
# folder with no sources yet gives an interface library.
set(ZOL_SUBSYSTEMS "" CACHE INTERNAL "")

function(zol_subsystem name dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;FILES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.c")
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources "${CMAKE_SOURCE_DIR}/${dir}/${ex}")
  endforeach()
  string(MAKE_C_IDENTIFIER "${dir}" dir_id)
  get_property(claimed GLOBAL PROPERTY ZOL_CLAIMED_${dir_id})
  set(kept "")
  foreach(src ${sources})
    get_filename_component(stem "${src}" NAME_WLE)
    if(ARG_FILES)
      if(stem IN_LIST ARG_FILES)
        list(APPEND kept "${src}")
      endif()
    elseif(NOT stem IN_LIST claimed)
      list(APPEND kept "${src}")
    endif()
  endforeach()
  set(sources ${kept})
  if(ARG_FILES)
    set_property(GLOBAL APPEND PROPERTY ZOL_CLAIMED_${dir_id} ${ARG_FILES})
  endif()
  if(sources)
    add_library(zol_${name} STATIC ${sources})
    target_include_directories(zol_${name} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(zol_${name} PUBLIC zol_thirdparty)
    target_compile_options(zol_${name} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers>)
  else()
    add_library(zol_${name} INTERFACE)
    target_include_directories(zol_${name} INTERFACE "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(zol_${name} INTERFACE zol_thirdparty)
  endif()
  set_target_properties(zol_${name} PROPERTIES ZOL_DIR "${dir}" ZOL_FILES "${ARG_FILES}")
  set(ZOL_SUBSYSTEMS ${ZOL_SUBSYSTEMS} zol_${name} CACHE INTERNAL "")
endfunction()

# Subsystems call into each other where the App and its views meet (App methods live in several
# folders), so programs and tests link all subsystem libraries as one group that the linker
# rescans; only what is used is pulled in.
function(zol_link_program target)
  set(group "")
  foreach(lib ${ZOL_SUBSYSTEMS})
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND group ${lib})
    endif()
  endforeach()
  list(JOIN group "," joined)
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${joined}>" zol_thirdparty)
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
endfunction()

# zol_uses(NAME lib...): zol_NAME uses these subsystem libraries (and what they use).
function(zol_uses name)
  get_target_property(type zol_${name} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  foreach(lib ${ARGN})
    if(NOT TARGET zol_${lib})
      message(FATAL_ERROR "zol_uses(${name}): no subsystem library zol_${lib}")
    endif()
    target_link_libraries(zol_${name} ${scope} zol_${lib})
  endforeach()
endfunction()

# zol_allow(NAME... [USES lib-or-header...] [CALLS method...] BECAUSE reason RETIRED_BY move): a use
# that runs against the layers, allowed for the named libraries, with the move that ends it. USES
# allows includes: a library name all its headers (and what they include), a path only that header
# (what it includes is checked as the named libraries' own). CALLS allows calls of those App methods,
# which are defined in a library the named ones do not use.
function(zol_allow)
  cmake_parse_arguments(ARG "" "BECAUSE;RETIRED_BY" "USES;CALLS" ${ARGN})
  if(NOT ARG_BECAUSE OR NOT ARG_RETIRED_BY OR NOT (ARG_USES OR ARG_CALLS) OR NOT ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zol_allow needs libraries, USES or CALLS, a BECAUSE reason and the move "
      "that retires it (RETIRED_BY)")
  endif()
  foreach(name ${ARG_UNPARSED_ARGUMENTS})
    if(NOT TARGET zol_${name})
      message(FATAL_ERROR "zol_allow: no subsystem library zol_${name}")
    endif()
    foreach(item ${ARG_USES})
      if(NOT item MATCHES "/" AND NOT TARGET zol_${item})
        message(FATAL_ERROR "zol_allow(${name}): no subsystem library zol_${item}")
      elseif(item MATCHES "/" AND NOT EXISTS "${CMAKE_SOURCE_DIR}/${item}")
        message(FATAL_ERROR "zol_allow(${name}): no header ${item}")
      endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY ZOL_ALLOW_${name} ${ARG_USES})
    set_property(GLOBAL APPEND PROPERTY ZOL_ALLOW_CALLS_${name} ${ARG_CALLS})
  endforeach()
endfunction()

# The libraries zol_NAME uses, directly or through the libraries it uses (names without zol_).
function(zol_used_closure name out)
  set(seen "")
  set(todo zol_${name})
  while(todo)
    list(POP_FRONT todo t)
    get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l ${links})
      if(l IN_LIST ZOL_SUBSYSTEMS AND NOT l IN_LIST seen)
        list(APPEND seen ${l})
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  list(TRANSFORM seen REPLACE "^zol_" "")
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# Writes the layer table (folders, files, uses, allowed exceptions) for cmake/CheckLayers.cmake and
# makes every subsystem library wait for the check, which runs again whenever a source changes.
function(zol_layer_check)
  set(table "${CMAKE_BINARY_DIR}/layers/table.cmake")
  set(text "# Generated from cmake/Layers.cmake; do not edit.\n")
  set(names "")
  set(watched "")
  foreach(lib ${ZOL_SUBSYSTEMS})
    string(REGEX REPLACE "^zol_" "" name "${lib}")
    list(APPEND names ${name})
    get_target_property(dir ${lib} ZOL_DIR)
    get_target_property(stems ${lib} ZOL_FILES)
    if(NOT stems)
      set(stems "")
    endif()
    zol_used_closure(${name} used)
    get_property(allowed GLOBAL PROPERTY ZOL_ALLOW_${name})
    get_property(calls GLOBAL PROPERTY ZOL_ALLOW_CALLS_${name})
    string(APPEND text "set(ZOL_LAYER_DIR_${name} \"${dir}\")\n"
      "set(ZOL_LAYER_FILES_${name} \"${stems}\")\n"
      "set(ZOL_LAYER_USES_${name} \"${used}\")\n"
      "set(ZOL_LAYER_ALLOW_${name} \"${allowed}\")\n"
      "set(ZOL_LAYER_CALLS_${name} \"${calls}\")\n"
      "set(ZOL_LAYER_TARGET_${name} \"${lib}\")\n")
    file(GLOB files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.h" "${CMAKE_SOURCE_DIR}/${dir}/*.cpp"
      "${CMAKE_SOURCE_DIR}/${dir}/*.c")
    list(APPEND watched ${files})
  endforeach()
  string(APPEND text "set(ZOL_LAYER_LIBS \"${names}\")\n")
  file(CONFIGURE OUTPUT "${table}" CONTENT "${text}" @ONLY)
  list(REMOVE_DUPLICATES watched)
  zol_layer_check_step(zol_layers checked "${table}" "Checking that includes follow the layers"
    TARGETS ${ZOL_SUBSYSTEMS} WATCH ${watched})
  set(ZOL_LAYER_TABLE "${table}" PARENT_SCOPE)
endfunction()

# The custom target STEP that runs cmake/CheckLayers.cmake over TABLE again whenever a watched file
# changes (its stamp is layers/STAMP.stamp); every one of TARGETS waits for it.
function(zol_layer_check_step step stamp table comment)
  cmake_parse_arguments(ARG "" "" "TARGETS;WATCH;OPTIONS" ${ARGN})
  set(stamp "${CMAKE_BINARY_DIR}/layers/${stamp}.stamp")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" -DZOL_LAYER_TABLE=${table} -DZOL_SOURCE_DIR=${CMAKE_SOURCE_DIR}
            ${ARG_OPTIONS} -P "${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${ARG_WATCH} "${table}" "${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake"
    COMMENT "${comment}" VERBATIM)
  add_custom_target(${step} DEPENDS "${stamp}")
  foreach(t ${ARG_TARGETS})
    add_dependencies(${t} ${step})
  endforeach()
endfunction()

# zol_test_layer(TARGET DIR LIB): the test executable TARGET, built from tests/DIR, is checked like
# a library that uses zol_LIB (and what that uses); the test helpers its files include count as
# theirs. An App-level folder names app.
function(zol_test_layer target dir lib)
  string(REGEX REPLACE "^zol_" "" key "${target}")
  set_property(GLOBAL APPEND PROPERTY ZOL_TEST_LAYERS ${key})
  set_property(GLOBAL PROPERTY ZOL_TEST_LAYER_${key} "${target}" "${dir}" "${lib}")
endfunction()

# Writes the tests' layer table (the subsystems' table, one entry per test folder and one for the
# fixtures, which stand at fixtures_lib) and makes every test executable wait for the check of the
# test sources. Sets ZOL_TEST_LAYER_TABLE.
function(zol_test_layer_check fixtures_target fixtures_dir fixtures_lib)
  zol_test_layer(${fixtures_target} "${fixtures_dir}" ${fixtures_lib})
  get_property(keys GLOBAL PROPERTY ZOL_TEST_LAYERS)
  set(table "${CMAKE_BINARY_DIR}/layers/tests.cmake")
  set(text "# Generated from tests/CMakeLists.txt; do not edit.\ninclude(\"${ZOL_LAYER_TABLE}\")\n")
  set(watched "")
  set(targets "")
  foreach(key ${keys})
    get_property(entry GLOBAL PROPERTY ZOL_TEST_LAYER_${key})
    list(GET entry 0 target)
    list(GET entry 1 dir)
    list(GET entry 2 lib)
    zol_used_closure(${lib} used)
    string(APPEND text "set(ZOL_LAYER_DIR_${key} \"${dir}\")\n"
      "set(ZOL_LAYER_FILES_${key} \"\")\n"
      "set(ZOL_LAYER_USES_${key} \"${lib};${used}\")\n"
      "set(ZOL_LAYER_ALLOW_${key} \"\")\n"
      "set(ZOL_LAYER_TARGET_${key} \"${target}\")\n")
    file(GLOB files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.h" "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND watched ${files})
    list(APPEND targets ${target})
  endforeach()
  string(APPEND text "set(ZOL_LAYER_TEST_LIBS \"${keys}\")\n"
    "list(APPEND ZOL_LAYER_LIBS \${ZOL_LAYER_TEST_LIBS})\n")
  file(CONFIGURE OUTPUT "${table}" CONTENT "${text}" @ONLY)
  zol_layer_check_step(zol_test_layers tests-checked "${table}"
    "Checking that the tests' includes follow the layers" OPTIONS -DZOL_LAYER_ONLY_TESTS=ON
    TARGETS ${targets} WATCH ${watched} "${ZOL_LAYER_TABLE}")
  set(ZOL_TEST_LAYER_TABLE "${table}" PARENT_SCOPE)
endfunction()

# The standard headers the App-level units reach through app/app.h, parsed once: one tiny object
# library compiles them into a precompiled header that every target given to zol_precompile_std
# reuses (its C++ units only). A header edited in the tree never rebuilds it. With ccache, its
# sloppiness for precompiled headers is set where the launcher is chosen (CMakeLists.txt).
set(ZOL_STD_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio> <ctime>
  <deque> <functional> <future> <map> <memory> <mutex> <optional> <string> <thread>
  <unordered_map> <unordered_set> <utility> <vector> <imgui.h>)
function(zol_precompile_std)
  if(NOT TARGET zol_std_pch)
    file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/std_pch/std_pch.cpp" CONTENT "// Holds the precompiled standard headers.\n")
    add_library(zol_std_pch OBJECT "${CMAKE_BINARY_DIR}/std_pch/std_pch.cpp")
    target_link_libraries(zol_std_pch PRIVATE zol_thirdparty)
    target_precompile_headers(zol_std_pch PRIVATE ${ZOL_STD_PCH_HEADERS})
    if(ZOL_CCACHE_PCH_OPTIONS)
      target_compile_options(zol_std_pch PRIVATE ${ZOL_CCACHE_PCH_OPTIONS})
    endif()
  endif()
  foreach(t ${ARGN})
    target_precompile_headers(${t} REUSE_FROM zol_std_pch)
    # gcc 12 no longer treats the standard headers as system headers once they come from a
    # precompiled header, and shows its known false alarms about std::string's inlined copies
    # (char_traits.h) in every unit that builds a string by concatenation.
    target_compile_options(${t} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds>
      $<$<COMPILE_LANGUAGE:CXX>:-Wno-stringop-overflow> $<$<COMPILE_LANGUAGE:CXX>:-Wno-stringop-overread>)
    if(ZOL_CCACHE_PCH_OPTIONS)
      target_compile_options(${t} PRIVATE ${ZOL_CCACHE_PCH_OPTIONS})
    endif()
  endforeach()
endfunction()
