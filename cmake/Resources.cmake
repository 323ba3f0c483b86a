# Fonts embedded into the program at build time and pulled into zol_resources with .incbin:
# the interface faces come from .deps/fonts (fetched and checksummed by scripts/setup-deps.sh),
# the symbol and monospace faces from fonts-dejavu-core. A face that is missing becomes an empty
# resource; the font loader then falls back.
enable_language(ASM)

set(ZOL_FONT_DIR "${ZOL_DEPS_DIR}/fonts")
set(ZOL_SYSTEM_FONT_DIRS /usr/share/fonts/truetype/dejavu /usr/share/fonts/TTF)

# resource -> file, and the folders it is looked up in
set(ZOL_FONT_TEXT_FILE HankenGrotesk-Regular.ttf)
set(ZOL_FONT_HEAD_FILE BarlowSemiCondensed-SemiBold.ttf)
set(ZOL_FONT_BOLD_FILE BarlowSemiCondensed-Bold.ttf)
set(ZOL_FONT_SYMBOLS_FILE DejaVuSans.ttf)
set(ZOL_FONT_MONO_FILE DejaVuSansMono.ttf)
set(ZOL_FONT_TEXT_DIRS "${ZOL_FONT_DIR}")
set(ZOL_FONT_HEAD_DIRS "${ZOL_FONT_DIR}")
set(ZOL_FONT_BOLD_DIRS "${ZOL_FONT_DIR}")
set(ZOL_FONT_SYMBOLS_DIRS ${ZOL_SYSTEM_FONT_DIRS})
set(ZOL_FONT_MONO_DIRS ${ZOL_SYSTEM_FONT_DIRS})

set(asm "\t.section .rodata.zol_resources,\"a\"\n")
set(font_files "")
foreach(res FONT_TEXT FONT_HEAD FONT_BOLD FONT_SYMBOLS FONT_MONO)
  unset(found)
  unset(found CACHE)
  find_file(found NAMES ${ZOL_${res}_FILE} PATHS ${ZOL_${res}_DIRS} NO_DEFAULT_PATH NO_CACHE)
  string(APPEND asm "\t.global zol_res_${res}\n\t.global zol_res_${res}_end\n\t.balign 16\nzol_res_${res}:\n")
  if(found)
    string(APPEND asm "\t.incbin \"${found}\"\n")
    list(APPEND font_files "${found}")
  else()
    message(WARNING "Font ${ZOL_${res}_FILE} for ${res} not found (run scripts/setup-deps.sh); it falls back at run time")
  endif()
  string(APPEND asm "zol_res_${res}_end:\n\t.byte 0\n")
endforeach()
string(APPEND asm "\t.section .note.GNU-stack,\"\",@progbits\n")

set(ZOL_RESOURCES_ASM "${CMAKE_BINARY_DIR}/generated/resources/embedded_fonts.S")
file(CONFIGURE OUTPUT "${ZOL_RESOURCES_ASM}" CONTENT "${asm}" @ONLY)
target_sources(zol_resources PRIVATE "${ZOL_RESOURCES_ASM}")
set_source_files_properties("${ZOL_RESOURCES_ASM}" PROPERTIES OBJECT_DEPENDS "${font_files}")

# ---- Controller preset collection --------------------------------------------------------------
# Every ".midi.xml" mapping and every ".js" script of the Mixxx controller collection unpacked by
# scripts/setup-deps.sh, embedded byte for byte with .incbin. Blob 2999 is the index ("id TAB name
# CR LF" lines); the files follow from id 3000 in byte order of their names. The generated table
# holds offsets from one base label, so it needs no relocations and assembles in a moment.
set(ZOL_PRESET_DIR "${ZOL_DEPS_DIR}/controllers")
foreach(required common-controller-scripts.js lodash.mixxx.js midi-components-0.0.js)
  if(NOT EXISTS "${ZOL_PRESET_DIR}/${required}")
    message(FATAL_ERROR "Controller preset collection incomplete: ${ZOL_PRESET_DIR}/${required} is missing (run scripts/setup-deps.sh)")
  endif()
endforeach()
file(GLOB preset_mappings CONFIGURE_DEPENDS "${ZOL_PRESET_DIR}/*.midi.xml")
file(GLOB preset_scripts CONFIGURE_DEPENDS "${ZOL_PRESET_DIR}/*.js")
if(NOT preset_mappings)
  message(FATAL_ERROR "Controller preset collection: no .midi.xml mapping in ${ZOL_PRESET_DIR} (run scripts/setup-deps.sh)")
endif()
set(preset_names "")
foreach(f ${preset_mappings} ${preset_scripts})
  get_filename_component(n "${f}" NAME)
  list(APPEND preset_names "${n}")
endforeach()
list(SORT preset_names COMPARE STRING CASE SENSITIVE)

set(preset_gen "${CMAKE_BINARY_DIR}/generated/resources")
set(preset_index "")
set(preset_asm "\t.section .rodata.zol_presets,\"a\"\n\t.global zol_presets_base\n\t.balign 16\nzol_presets_base:\n")
set(preset_table "")
set(preset_files "")
set(preset_id 3000)
foreach(n ${preset_names})
  set(f "${ZOL_PRESET_DIR}/${n}")
  string(REPLACE "\\" "\\\\" quoted "${f}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(APPEND preset_index "${preset_id}\t${n}\n")
  string(APPEND preset_asm "zol_preset_${preset_id}:\n\t.incbin \"${quoted}\"\nzol_preset_${preset_id}_end:\n")
  string(APPEND preset_table "\t.long zol_preset_${preset_id} - zol_presets_base, zol_preset_${preset_id}_end - zol_preset_${preset_id}\n")
  list(APPEND preset_files "${f}")
  math(EXPR preset_id "${preset_id} + 1")
endforeach()
file(CONFIGURE OUTPUT "${preset_gen}/preset_index.txt" CONTENT "${preset_index}" @ONLY NEWLINE_STYLE CRLF)
math(EXPR preset_count "${preset_id} - 2999")
string(APPEND preset_asm
  "zol_preset_2999:\n\t.incbin \"${preset_gen}/preset_index.txt\"\nzol_preset_2999_end:\n"
  "\t.balign 4\n\t.global zol_presets_table\nzol_presets_table:\n"
  "\t.long zol_preset_2999 - zol_presets_base, zol_preset_2999_end - zol_preset_2999\n"
  "${preset_table}"
  "\t.global zol_presets_count\nzol_presets_count:\n\t.long ${preset_count}\n"
  "\t.section .note.GNU-stack,\"\",@progbits\n")
set(ZOL_PRESETS_ASM "${preset_gen}/embedded_presets.S")
file(CONFIGURE OUTPUT "${ZOL_PRESETS_ASM}" CONTENT "${preset_asm}" @ONLY)
target_sources(zol_resources PRIVATE "${ZOL_PRESETS_ASM}")
set_source_files_properties("${ZOL_PRESETS_ASM}" PROPERTIES
  OBJECT_DEPENDS "${preset_files};${preset_gen}/preset_index.txt")
# ---- End of controller preset collection -------------------------------------------------------
