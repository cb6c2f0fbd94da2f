# libFuzzer targets, one per reader of outside input, and the code they call
# built the same way: coverage for the fuzzer to steer by, and ASan and UBSan
# to stop at the first fault in the parsers themselves. The fuzz targets run
# the door over the in-memory fakes, so nothing here needs ncurses.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "DOOR_FUZZ needs clang and its libFuzzer (CXX=clang++)")
endif()

set(DOOR_FUZZ_COMPILE_OPTIONS -fsanitize=fuzzer-no-link,address,undefined
  -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(DOOR_FUZZ_LINK_OPTIONS -fsanitize=fuzzer,address,undefined)

foreach(library door_platform door_store door_setup door_kit door_listing)
  target_compile_options(${library} PRIVATE ${DOOR_FUZZ_COMPILE_OPTIONS})
endforeach()
# Whatever links the instrumented libraries needs the sanitizer runtimes.
target_link_options(door_platform INTERFACE -fsanitize=address,undefined)
# The door itself and the terminal side are no part of a fuzz build.
set_target_properties(dialupalmanac door_platform_posix PROPERTIES EXCLUDE_FROM_ALL TRUE)

add_library(door_fuzz_fakes STATIC tests/fakes/fakes.cc)
target_include_directories(door_fuzz_fakes PUBLIC "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(door_fuzz_fakes PUBLIC door_platform)
target_compile_options(door_fuzz_fakes PRIVATE ${DOOR_FUZZ_COMPILE_OPTIONS})
door_set_options(door_fuzz_fakes)

# The caller's line on a socket, for the telnet and UTF-8 decoders.
target_compile_options(door_platform_posix PRIVATE ${DOOR_FUZZ_COMPILE_OPTIONS})

# telnet_codec_fuzz takes the telnet codec alone, without the socket around it.
foreach(target config_fuzz dropfile_fuzz listfile_fuzz call_fuzz line_fuzz telnet_codec_fuzz)
  add_executable(${target} fuzz/${target}.cc)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target} PRIVATE door_fuzz_fakes door_listing)
  target_compile_options(${target} PRIVATE ${DOOR_FUZZ_COMPILE_OPTIONS})
  target_link_options(${target} PRIVATE ${DOOR_FUZZ_LINK_OPTIONS})
  door_set_options(${target})
endforeach()
target_link_libraries(line_fuzz PRIVATE door_platform_posix)

# The sysop's import parsers, and the export writers they must agree with.
target_compile_options(door_sysop PRIVATE ${DOOR_FUZZ_COMPILE_OPTIONS})
add_executable(import_fuzz fuzz/import_fuzz.cc)
target_link_libraries(import_fuzz PRIVATE door_sysop)
target_compile_options(import_fuzz PRIVATE ${DOOR_FUZZ_COMPILE_OPTIONS})
target_link_options(import_fuzz PRIVATE ${DOOR_FUZZ_LINK_OPTIONS})
door_set_options(import_fuzz)
