# The window's icon, the same picture as the icon that cmake --install puts
# in place: tools/install/kavel.svg drawn at 64 x 64 by rsvg-convert, turned
# into a table compiled into the program (see tools/make_icon_table.cpp).
set(KAVEL_ICON_SIZE 64)
find_program(KAVEL_RSVG_CONVERT rsvg-convert)
if(NOT KAVEL_RSVG_CONVERT)
  message(FATAL_ERROR "KAVEL needs rsvg-convert to draw its window icon at build time: "
                      "install the package librsvg2-bin")
endif()

add_executable(make_icon_table ${CMAKE_SOURCE_DIR}/tools/make_icon_table.cpp)
target_link_libraries(make_icon_table PRIVATE PkgConfig::PNG)

set(KAVEL_ICON_OUT ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${KAVEL_ICON_OUT})
add_custom_command(
  OUTPUT ${KAVEL_ICON_OUT}/icon_table.cpp
  COMMAND ${KAVEL_RSVG_CONVERT} -w ${KAVEL_ICON_SIZE} -h ${KAVEL_ICON_SIZE} -o ${KAVEL_ICON_OUT}/icon.png
          ${CMAKE_SOURCE_DIR}/tools/install/kavel.svg
  COMMAND make_icon_table ${KAVEL_ICON_OUT}/icon.png ${KAVEL_ICON_OUT}/icon_table.cpp
  DEPENDS make_icon_table ${CMAKE_SOURCE_DIR}/tools/install/kavel.svg
  COMMENT "Window icon from tools/install/kavel.svg"
  VERBATIM)
set(KAVEL_ICON_SOURCES ${KAVEL_ICON_OUT}/icon_table.cpp)
