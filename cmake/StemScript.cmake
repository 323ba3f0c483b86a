# The separation script is kept as a Python file in stems/ and carried inside the program as its
# exact bytes: a generated header holds them as an array, rebuilt whenever the file changes.
set(ZOL_STEM_SCRIPT "${CMAKE_SOURCE_DIR}/stems/zol_separar.py")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZOL_STEM_SCRIPT}")
file(READ "${ZOL_STEM_SCRIPT}" script_hex HEX)
string(LENGTH "${script_hex}" script_hex_len)
math(EXPR script_len "${script_hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," script_bytes "${script_hex}")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/stems/separation_script_bytes.h" CONTENT
"// Generated from stems/zol_separar.py; do not edit.\n#pragma once\nstatic const unsigned char kSeparationScriptBytes[] = {${script_bytes}};\nstatic const unsigned long kSeparationScriptSize = ${script_len};\n" @ONLY)

# The verified lists of the engine install: the pinned, hashed packages, the build back-end,
# the packages' dependencies and the models' digests, carried the same way.
function(zol_embed_text file symbol out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR len "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(${out} "static const unsigned char ${symbol}[] = {${bytes}0x00};\nstatic const unsigned long ${symbol}Size = ${len};\n" PARENT_SCOPE)
endfunction()
zol_embed_text("${CMAKE_SOURCE_DIR}/stems/engine_requirements.txt" kEngineRequirementsBytes req_text)
zol_embed_text("${CMAKE_SOURCE_DIR}/stems/engine_build_requirements.txt" kEngineBuildRequirementsBytes build_text)
zol_embed_text("${CMAKE_SOURCE_DIR}/stems/engine_dependencies.txt" kEngineDependenciesBytes deps_text)
zol_embed_text("${CMAKE_SOURCE_DIR}/stems/engine_models.txt" kEngineModelsBytes models_text)
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/stems/engine_lists_bytes.h" CONTENT
"// Generated from the engine lists in stems/; do not edit.\n#pragma once\n${req_text}${build_text}${deps_text}${models_text}" @ONLY)
