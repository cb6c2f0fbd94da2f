# The benchmark programs; DOOR_BENCH turns them on.
find_package(benchmark REQUIRED)
add_executable(door_bench bench/door_bench.cc tests/fakes/fakes.cc)
target_include_directories(door_bench PRIVATE tests)
target_link_libraries(door_bench PRIVATE door_listing door_platform_posix benchmark::benchmark util)
door_set_options(door_bench)
# The list file on real files: open, search and export against plain reads
# and writes, and the peak memory per size.
add_executable(listing_bench bench/listing_bench.cc tests/fakes/fakes.cc)
target_include_directories(listing_bench PRIVATE tests)
target_link_libraries(listing_bench PRIVATE door_listing door_platform_posix benchmark::benchmark)
door_set_options(listing_bench)
# The real door on pseudo-terminals: idle cost, a menu redraw, a fast
# reader, the echo and the start-up, each beside a small process doing the
# same at once, measured from /proc; --door runs another build. bench/run
# builds and runs both of these and prints one table.
add_executable(wait_bench bench/wait_bench.cc)
target_compile_definitions(wait_bench PRIVATE DOOR_BINARY="$<TARGET_FILE:dialupalmanac>")
target_link_libraries(wait_bench PRIVATE util)
add_dependencies(wait_bench dialupalmanac)
door_set_options(wait_bench)
# The sysop's program on a million records: list, check and export json each
# beside one read of the file, and their peak memory; bench/run runs it too.
add_executable(sysop_bench bench/sysop_bench.cc)
target_compile_definitions(sysop_bench PRIVATE
  DOOR_SYSOP_BINARY="$<TARGET_FILE:dialupalmanac-sysop>")
target_link_libraries(sysop_bench PRIVATE door_store)
add_dependencies(sysop_bench dialupalmanac-sysop)
door_set_options(sysop_bench)

# The real door flooded at its menu on each kind of line: its peak memory
# beside its own peak at the menu before the flood.
add_executable(flood_bench bench/flood_bench.cc)
target_compile_definitions(flood_bench PRIVATE DOOR_BINARY="$<TARGET_FILE:dialupalmanac>")
target_link_libraries(flood_bench PRIVATE util)
add_dependencies(flood_bench dialupalmanac)
door_set_options(flood_bench)

# The real door showing a long listing to a caller who typed ahead, on each
# kind of line, beside cat of the same bytes into the same kind of line.
add_executable(view_bench bench/view_bench.cc)
target_compile_definitions(view_bench PRIVATE DOOR_BINARY="$<TARGET_FILE:dialupalmanac>")
target_link_libraries(view_bench PRIVATE util)
add_dependencies(view_bench dialupalmanac)
door_set_options(view_bench)
