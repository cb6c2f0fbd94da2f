# A Debian package: `cpack -G DEB` in a Release build folder gives
# dialupalmanac_<version>_<arch>.deb holding what `cmake --install --prefix
# /usr` puts in place. Its dependencies are those of the shared libraries the
# programs link, as dpkg-shlibdeps (dpkg-dev) finds them. The programs in the
# package are stripped; those in the build folder keep their symbols.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "dialupalmanac")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "BBS door keeping a shared listing of other bulletin-board systems")
set(CPACK_PACKAGE_DESCRIPTION
    "A door a BBS starts for one caller, on a serial port, standard input and output\n\
or a telnet socket. Callers add, view and search a listing of other BBSes; on\n\
quitting it is written out as a plain and an ANSI listing file for the BBS.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Dialupalmanac maintainers <dialupalmanac@users.noreply.github.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION "comm")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
