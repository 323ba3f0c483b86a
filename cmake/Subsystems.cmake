# zol_subsystem(NAME DIR [EXCLUDE file...]): the static library zol_NAME from the .cpp and .c
# files directly inside DIR. A folder with no sources yet gives an interface library.
set(ZOL_SUBSYSTEMS "" CACHE INTERNAL "")

function(zol_subsystem name dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.c")
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources "${CMAKE_SOURCE_DIR}/${dir}/${ex}")
  endforeach()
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
  set(ZOL_SUBSYSTEMS ${ZOL_SUBSYSTEMS} zol_${name} CACHE INTERNAL "")
endfunction()

# Subsystems call into each other (App methods live in several folders), so programs and tests
# link all subsystem libraries as one group that the linker rescans; only what is used is pulled in.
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
