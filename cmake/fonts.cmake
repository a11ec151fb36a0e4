# The glyphs of the text layer: Debian's xfonts-shinonome bitmap fonts, turned
# into a table compiled into the program (no font file is read at run time).
#   shnm8x16r.pcf.gz  8 x 16, JIS X 0201: ASCII and the half-width katakana
#   shnmk16.pcf.gz    16 x 16, JIS X 0208
# pcf2bdf turns each PCF font into BDF text, which tools/make_font_table.cpp reads.

set(KAVEL_FONT_DIR "/usr/share/fonts/X11/misc" CACHE PATH "Folder holding the shinonome PCF fonts")
find_file(KAVEL_HALF_FONT shnm8x16r.pcf.gz PATHS ${KAVEL_FONT_DIR} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(KAVEL_FULL_FONT shnmk16.pcf.gz PATHS ${KAVEL_FONT_DIR} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KAVEL_HALF_FONT OR NOT KAVEL_FULL_FONT)
  message(FATAL_ERROR "KAVEL needs the shinonome bitmap fonts (shnm8x16r.pcf.gz, shnmk16.pcf.gz) "
                      "in ${KAVEL_FONT_DIR}: install the package xfonts-shinonome "
                      "(or set KAVEL_FONT_DIR)")
endif()
find_program(KAVEL_PCF2BDF pcf2bdf)
if(NOT KAVEL_PCF2BDF)
  message(FATAL_ERROR "KAVEL needs pcf2bdf to read its fonts at build time: install the package pcf2bdf")
endif()

kavel_tool(make_font_table ${KAVEL_ROOT}/tools/make_font_table.cpp)

set(KAVEL_FONT_OUT ${KAVEL_GENERATED})
add_custom_command(
  OUTPUT ${KAVEL_FONT_OUT}/font_table.cpp
  COMMAND ${KAVEL_PCF2BDF} -o ${KAVEL_FONT_OUT}/half.bdf ${KAVEL_HALF_FONT}
  COMMAND ${KAVEL_PCF2BDF} -o ${KAVEL_FONT_OUT}/full.bdf ${KAVEL_FULL_FONT}
  COMMAND ${KAVEL_TOOL_make_font_table} ${KAVEL_FONT_OUT}/half.bdf ${KAVEL_FONT_OUT}/full.bdf
          ${KAVEL_FONT_OUT}/font_table.cpp
  DEPENDS ${KAVEL_TOOL_make_font_table} ${KAVEL_HALF_FONT} ${KAVEL_FULL_FONT}
  COMMENT "Glyph table from the shinonome fonts"
  VERBATIM)
list(APPEND KAVEL_GENERATED_SOURCES ${KAVEL_FONT_OUT}/font_table.cpp)
