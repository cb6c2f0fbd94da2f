# One place for the warning flags every target gets.
function(door_set_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
  if(DOOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
