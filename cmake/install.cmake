# What `cmake --install` puts under the prefix: the door and the sysop's
# program, their manual pages, the README and an example configuration. The
# tests and the modem shim stay behind.
include(GNUInstallDirs)
install(TARGETS dialupalmanac dialupalmanac-sysop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${PROJECT_SOURCE_DIR}/man/dialupalmanac.1"
              "${PROJECT_SOURCE_DIR}/man/dialupalmanac-sysop.1"
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES "${PROJECT_SOURCE_DIR}/examples/door.cfg"
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# `cpack -G DEB` packages the same files.
include(cmake/package.cmake)
