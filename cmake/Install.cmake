# Install rules and packaging.
#
#   cmake --install build/release --prefix /usr/local
#   cpack --config build/release/CPackConfig.cmake
#
# The install puts the tool in bin/, its manual page in share/man/man1/ and
# the README, the licence and the Debian copyright file in
# share/doc/devantrel/, under whatever prefix is chosen. CPack turns the same
# install into a Debian package, or, from a statically linked build (the
# `static` and `aarch64-static` presets), into a .tar.gz that runs on any
# Linux distribution of its processor. A Windows build (the `windows`
# preset) installs devantrel.exe, README.md and LICENSE in one folder, and
# CPack makes devantrel-VERSION-win64.zip of them.

include(GNUInstallDirs)

if(WIN32)
  # Windows: devantrel.exe, the README and the licence side by side, as the
  # zip holds them.
  install(TARGETS devantrel RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
else()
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
endif()

set(DEVANTREL_PACKAGE_MAINTAINER
    "Devantrel maintainers <maintainers@devantrel.example>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME devantrel)
set(CPACK_PACKAGE_VENDOR "Devantrel maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DEVANTREL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert Vantrel documents (Palm OS databases) to folio source")
# The long description, wrapped for the Debian control file.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Devantrel turns a compiled Vantrel document, a Palm OS database file"
  "(.pdb) whose records are the document's objects and text resources, back"
  "into folio source, the text language it was compiled from, so that the"
  "document can be read, kept and rebuilt. A document locked by a password"
  "converts only with the right password.")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
if(WIN32)
  # devantrel-4.50.0-win64.zip, its three files at the top: unpacking it
  # into a folder of its own gives no second folder inside.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "devantrel-${PROJECT_VERSION}-win64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  # The Debian package holds the program linked to the system's libraries;
  # the .tar.gz, for any distribution, the statically linked one
  # (DEVANTREL_STATIC, the `static` and `aarch64-static` presets).
  if(DEVANTREL_STATIC)
    set(CPACK_GENERATOR TGZ)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(CPACK_GENERATOR DEB)
  else()
    set(CPACK_GENERATOR TGZ)
  endif()
  set(CPACK_PACKAGE_FILE_NAME
      "devantrel-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)

# Debian: file name and version as Debian tools expect them
# (devantrel_4.50.0_amd64.deb); the library dependencies are computed by
# dpkg-shlibdeps from the executable.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DEVANTREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_SOURCE_GENERATOR TGZ)
# The source archive holds the checkout without its git data or build folders.
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git$" "/\\\\.git/" "/build/")

include(CPack)
