# POSIX: the tool in bin/, its manual page, and the README, the licence and
# the Debian copyright file in share/doc/devantrel/.

# The manual page's footer names the version of project().
configure_file(${PROJECT_SOURCE_DIR}/man/devantrel.1.in ${PROJECT_BINARY_DIR}/man/devantrel.1
               @ONLY)
# The licence in Debian's machine-readable copyright format: its text
# indented by one space, empty lines as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " DEVANTREL_LICENSE_TEXT " ${licence}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright
               @ONLY)

install(TARGETS devantrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/man/devantrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_BINARY_DIR}/doc/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/devantrel)

set(CPACK_PACKAGE_FILE_NAME
    "devantrel-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")

# A Debian package of the program linked to the system's libraries, where
# Debian's tools are there to make it: its file name and version as they
# expect them (devantrel_4.50.0_amd64.deb), the library dependencies computed
# by dpkg-shlibdeps from the executable. Otherwise a .tar.gz: the one made
# for users of every distribution holds the statically linked program
# (DEVANTREL_STATIC).
find_program(DEVANTREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND DEVANTREL_DPKG_SHLIBDEPS AND NOT DEVANTREL_STATIC
   AND NOT CMAKE_CROSSCOMPILING)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DEVANTREL_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
else()
  set(CPACK_GENERATOR TGZ)
endif()
