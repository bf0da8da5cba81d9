# Install rules and packaging.
#
#   cmake --install build/release --prefix /usr/local
#   cpack --config build/release/CPackConfig.cmake
#
# The install puts the tool in bin/, its manual page in share/man/man1/, its
# bash completion in share/bash-completion/completions/ and the README, its
# docs/ pages, the licence and the Debian copyright file in
# share/doc/devantrel/, under whatever prefix is chosen. CPack turns the same
# install into a Debian package on a Debian system, and a statically linked
# build (the `static` and `aarch64-static` presets) into a .tar.gz that runs
# on any Linux distribution of its processor. A
# Windows build (the `windows` preset) installs devantrel.exe, README.md and
# LICENSE in one folder, and CPack makes devantrel-VERSION-win64.zip of them.
# What a platform installs, and in which packages, is its folder's
# Install.cmake; what every package says is here.

include(GNUInstallDirs)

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
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)

include(${PROJECT_SOURCE_DIR}/platform/${DEVANTREL_PLATFORM}/Install.cmake)

set(CPACK_SOURCE_GENERATOR TGZ)
# The source archive holds the checkout without its git data or build folders.
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git$" "/\\\\.git/" "/build/")

include(CPack)
