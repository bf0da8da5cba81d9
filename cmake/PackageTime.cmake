# Read by cpack for each package it makes, at packaging time: the tools a
# package needs are looked for here, not when the build was configured, so a
# machine that gains them after the first configure packages as well.
if(CPACK_GENERATOR STREQUAL "DEB")
  # The library dependencies come from dpkg-shlibdeps, which CPack runs on
  # the files that `file` tells are executables.
  find_program(DEVANTREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(DEVANTREL_FILE file)
  if(NOT DEVANTREL_DPKG_SHLIBDEPS OR NOT DEVANTREL_FILE)
    message(FATAL_ERROR "The Debian package needs dpkg-shlibdeps and file:\n"
                        "  apt-get install dpkg-dev file")
  endif()
endif()
