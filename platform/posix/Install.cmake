# POSIX: the tool in bin/, its manual page, and the README, its docs/ pages,
# the licence and the Debian copyright file in share/doc/devantrel/.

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
# Completion of the two names in bash, where bash-completion looks for it.
install(FILES ${PROJECT_SOURCE_DIR}/platform/posix/devantrel.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME devantrel)
# The pages the README points to, where it points to them.
install(FILES ${PROJECT_SOURCE_DIR}/docs/behaviour.md ${PROJECT_SOURCE_DIR}/docs/platforms.md
              ${PROJECT_SOURCE_DIR}/docs/windows.md ${PROJECT_SOURCE_DIR}/docs/web.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/devantrel/docs)

# A Debian package of the program linked to the system's libraries, built
# natively on Linux: its file name and version as Debian's tools expect them
# (devantrel_4.50.0_amd64.deb), the library dependencies computed by
# dpkg-shlibdeps from the executable, which is looked for when packaging
# (cmake/PackageTime.cmake). The statically linked program (DEVANTREL_STATIC)
# goes to the .tar.gz made for users of every distribution, named
# devantrel-VERSION-Linux-PROCESSOR; any other dynamically linked build to a
# .tar.gz whose name says so, never to that one's name.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageTime.cmake)
if(DEVANTREL_STATIC)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME
      "devantrel-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
  set(CPACK_GENERATOR DEB)
  # The changelog Debian asks of every package, and the files put in the
  # form Debian's policy gives them when the package is made.
  string(TIMESTAMP DEVANTREL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog
                 @ONLY)
  set(CPACK_DEVANTREL_CHANGELOG ${PROJECT_BINARY_DIR}/doc/changelog)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianFiles.cmake)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DEVANTREL_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME
      "devantrel-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}-dynamic")
endif()
