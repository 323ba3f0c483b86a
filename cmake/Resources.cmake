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
