# Run by cpack after it has installed the files to package into its staging
# folder, before it makes each package. For the Debian package only, the
# files take the form Debian's policy gives them: the manual page and the
# changelog compressed with gzip -9n (no file name or time stored in the
# compressed stream), the program stripped of the sections Debian
# strips (.comment and .note, as dh_strip does), and no licence file beside
# the copyright file, which holds the licence's text.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/devantrel")

function(gzip_in_place path)
  execute_process(COMMAND gzip -9nf "${path}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${path} failed")
  endif()
endfunction()

gzip_in_place("${root}/share/man/man1/devantrel.1")
# A native package's changelog is changelog.gz.
file(COPY_FILE "${CPACK_DEVANTREL_CHANGELOG}" "${doc}/changelog")
gzip_in_place("${doc}/changelog")
file(REMOVE "${doc}/LICENSE")

find_program(strip_program NAMES strip REQUIRED)
execute_process(COMMAND "${strip_program}" --remove-section=.comment --remove-section=.note
                        --strip-unneeded "${root}/bin/devantrel"
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "strip ${root}/bin/devantrel failed")
endif()
