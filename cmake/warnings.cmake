# One place for the warning flags every target gets.
function(door_set_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough -Wmissing-declarations -Wconversion
    -Wsign-conversion -Wnull-dereference)
  # GCC 12 warns of overlapping copies inside its own string code at -O2 and
  # above, where none can happen (GCC bug 105651).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(DOOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
