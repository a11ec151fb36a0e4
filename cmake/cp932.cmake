# Code page 932 to Unicode: a table compiled into the program, read at build
# time from the host's iconv (see tools/make_cp932_table.cpp), so that no build
# depends on the CP932 of the C library it runs on.
kavel_tool(make_cp932_table ${KAVEL_ROOT}/tools/make_cp932_table.cpp
           ${KAVEL_ROOT}/src/machine/cp932.h ${KAVEL_ROOT}/src/machine/shift_jis.h)

set(KAVEL_CP932_OUT ${KAVEL_GENERATED})
add_custom_command(
  OUTPUT ${KAVEL_CP932_OUT}/cp932_table.cpp
  COMMAND ${KAVEL_TOOL_make_cp932_table} ${KAVEL_CP932_OUT}/cp932_table.cpp
  DEPENDS ${KAVEL_TOOL_make_cp932_table}
  COMMENT "Code page 932 table from the host's iconv"
  VERBATIM)
list(APPEND KAVEL_GENERATED_SOURCES ${KAVEL_CP932_OUT}/cp932_table.cpp)
