# Code page 932 to Unicode: a table compiled into the program, read at build
# time from the host's iconv (see tools/make_cp932_table.cpp), so that no build
# depends on the CP932 of the C library it runs on.
add_executable(make_cp932_table ${CMAKE_SOURCE_DIR}/tools/make_cp932_table.cpp)
target_include_directories(make_cp932_table PRIVATE ${CMAKE_SOURCE_DIR}/src)

set(KAVEL_CP932_OUT ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${KAVEL_CP932_OUT})
add_custom_command(
  OUTPUT ${KAVEL_CP932_OUT}/cp932_table.cpp
  COMMAND make_cp932_table ${KAVEL_CP932_OUT}/cp932_table.cpp
  DEPENDS make_cp932_table
  COMMENT "Code page 932 table from the host's iconv"
  VERBATIM)
list(APPEND KAVEL_GENERATED_SOURCES ${KAVEL_CP932_OUT}/cp932_table.cpp)
