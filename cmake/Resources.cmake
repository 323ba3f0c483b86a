# Fonts embedded into the program at build time: the files installed by fonts-inter and
# fonts-dejavu-core are found at configure time and pulled into zol_resources with .incbin.
# A face that is not installed becomes an empty resource; the font loader then falls back.
enable_language(ASM)

set(ZOL_FONT_SEARCH_DIRS
  /usr/share/fonts/opentype/inter /usr/share/fonts/truetype/inter
  /usr/share/fonts/truetype/dejavu /usr/share/fonts/TTF /usr/share/fonts/OTF)

# name -> candidate file names, first found wins
set(ZOL_FONT_TEXT_FILES Inter-Regular.otf Inter-Regular.ttf)
set(ZOL_FONT_HEAD_FILES Inter-SemiBold.otf Inter-SemiBold.ttf)
set(ZOL_FONT_BOLD_FILES Inter-Bold.otf Inter-Bold.ttf)
set(ZOL_FONT_SYMBOLS_FILES DejaVuSans.ttf)
set(ZOL_FONT_MONO_FILES DejaVuSansMono.ttf)

set(asm "\t.section .rodata.zol_resources,\"a\"\n")
set(font_files "")
foreach(res FONT_TEXT FONT_HEAD FONT_BOLD FONT_SYMBOLS FONT_MONO)
  unset(found)
  unset(found CACHE)
  find_file(found NAMES ${ZOL_${res}_FILES} PATHS ${ZOL_FONT_SEARCH_DIRS} NO_DEFAULT_PATH NO_CACHE)
  string(APPEND asm "\t.global zol_res_${res}\n\t.global zol_res_${res}_end\n\t.balign 16\nzol_res_${res}:\n")
  if(found)
    string(APPEND asm "\t.incbin \"${found}\"\n")
    list(APPEND font_files "${found}")
  else()
    message(WARNING "Font for ${res} not found (install fonts-inter and fonts-dejavu-core); it falls back at run time")
  endif()
  string(APPEND asm "zol_res_${res}_end:\n\t.byte 0\n")
endforeach()
string(APPEND asm "\t.section .note.GNU-stack,\"\",@progbits\n")

set(ZOL_RESOURCES_ASM "${CMAKE_BINARY_DIR}/generated/resources/embedded_fonts.S")
file(CONFIGURE OUTPUT "${ZOL_RESOURCES_ASM}" CONTENT "${asm}" @ONLY)
target_sources(zol_resources PRIVATE "${ZOL_RESOURCES_ASM}")
set_source_files_properties("${ZOL_RESOURCES_ASM}" PROPERTIES OBJECT_DEPENDS "${font_files}")
