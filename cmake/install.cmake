# What `cmake --install` puts under the prefix: the door and the sysop's
# program, their manual pages, the README, an example configuration, and the
# changelog and copyright a Debian package must carry. The tests and the
# modem shim stay behind.
include(GNUInstallDirs)
install(TARGETS dialupalmanac dialupalmanac-sysop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the changelog are installed gzipped, as Debian wants them:
# -9 for the smallest file, -n so the archive holds no name or time and the
# package comes out the same from one build to the next.
find_program(DOOR_GZIP gzip REQUIRED)
set(door_gzipped)
function(door_gzip source target)
  set(out "${PROJECT_BINARY_DIR}/gzipped/${target}")
  add_custom_command(
    OUTPUT "${out}.gz"
    COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${out}"
    COMMAND "${DOOR_GZIP}" -9nf "${out}"
    DEPENDS "${source}"
    COMMENT "Compressing ${target}"
    VERBATIM)
  set(door_gzipped ${door_gzipped} "${out}.gz" PARENT_SCOPE)
endfunction()
door_gzip("${PROJECT_SOURCE_DIR}/man/dialupalmanac.1" dialupalmanac.1)
door_gzip("${PROJECT_SOURCE_DIR}/man/dialupalmanac-sysop.1" dialupalmanac-sysop.1)
door_gzip("${PROJECT_SOURCE_DIR}/packaging/changelog" changelog)
add_custom_target(door_gzipped ALL DEPENDS ${door_gzipped})

install(FILES "${PROJECT_BINARY_DIR}/gzipped/dialupalmanac.1.gz"
              "${PROJECT_BINARY_DIR}/gzipped/dialupalmanac-sysop.1.gz"
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${PROJECT_SOURCE_DIR}/README.md"
              "${PROJECT_BINARY_DIR}/gzipped/changelog.gz"
              "${PROJECT_SOURCE_DIR}/packaging/copyright"
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES "${PROJECT_SOURCE_DIR}/examples/door.cfg"
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# `cpack -G DEB` packages the same files.
include(cmake/package.cmake)
