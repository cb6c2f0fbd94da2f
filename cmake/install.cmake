# What `cmake --install` puts under the prefix.
include(GNUInstallDirs)
install(TARGETS dialupalmanac RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
