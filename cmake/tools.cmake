# A tool that the build runs on the build machine (the glyph and the code page
# tables are made by such tools). The desktop build compiles it as one of its
# programs; the page's build (emscripten, whose compiler makes no program for
# the build machine) compiles it with the build machine's own C++ compiler.
# kavel_tool(NAME SOURCE [DEPENDS...]) sets KAVEL_TOOL_<NAME> to what a custom
# command runs and depends on. KAVEL_ROOT is the repository (the source folder
# of the desktop build; the page's build sets it).
if(NOT DEFINED KAVEL_ROOT)
  set(KAVEL_ROOT ${CMAKE_SOURCE_DIR})
endif()
set(KAVEL_GENERATED ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${KAVEL_GENERATED})

function(kavel_tool name source)
  if(EMSCRIPTEN)
    find_program(KAVEL_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
    set(program ${KAVEL_GENERATED}/${name})
    add_custom_command(
      OUTPUT ${program}
      COMMAND ${KAVEL_HOST_CXX} -std=c++20 -O1 -I${KAVEL_ROOT}/src -o ${program} ${source}
      DEPENDS ${source} ${ARGN}
      VERBATIM)
    set(KAVEL_TOOL_${name} ${program} PARENT_SCOPE)
  else()
    add_executable(${name} ${source})
    target_include_directories(${name} PRIVATE ${KAVEL_ROOT}/src)
    set(KAVEL_TOOL_${name} ${name} PARENT_SCOPE)
  endif()
endfunction()
