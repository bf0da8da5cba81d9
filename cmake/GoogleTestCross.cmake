# GoogleTest for a cross-build: the build machine's GoogleTest libraries are
# for the build machine, so its sources (Debian's package googletest puts them
# in /usr/src/googletest) are built once with the same toolchain and
# installed into the build folder, where find_package(GTest) then finds them.
#
# Set DEVANTREL_GOOGLETEST_SOURCE to that source folder to use this.

set(_gtest_build ${PROJECT_BINARY_DIR}/googletest/build)
set(_gtest_prefix ${PROJECT_BINARY_DIR}/googletest/install)
set(_gtest_config ${_gtest_prefix}/lib/cmake/GTest/GTestConfig.cmake)

# With the same large-file and time definitions as the tests that use it.
list(TRANSFORM DEVANTREL_POSIX_DEFINITIONS PREPEND -D OUTPUT_VARIABLE _gtest_definitions)
list(JOIN _gtest_definitions " " _gtest_definitions)

if(NOT EXISTS ${_gtest_config})
  message(STATUS "Building GoogleTest from ${DEVANTREL_GOOGLETEST_SOURCE}")
  set(_gtest_args
    -S ${DEVANTREL_GOOGLETEST_SOURCE} -B ${_gtest_build}
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCMAKE_INSTALL_PREFIX=${_gtest_prefix}
    -DCMAKE_CXX_STANDARD=${CMAKE_CXX_STANDARD}
    "-DCMAKE_CXX_FLAGS=${_gtest_definitions}"
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON)
  if(CMAKE_GENERATOR)
    list(APPEND _gtest_args -G ${CMAKE_GENERATOR})
  endif()
  set(_gtest_log ${PROJECT_BINARY_DIR}/googletest/build.log)
  file(WRITE ${_gtest_log} "")
  foreach(_step IN ITEMS "${_gtest_args}" "--build;${_gtest_build};--parallel;4"
                         "--install;${_gtest_build}")
    execute_process(COMMAND ${CMAKE_COMMAND} ${_step} OUTPUT_VARIABLE _gtest_output
                    ERROR_VARIABLE _gtest_output RESULT_VARIABLE _gtest_result)
    file(APPEND ${_gtest_log} "${_gtest_output}")
    if(NOT _gtest_result EQUAL 0)
      message(FATAL_ERROR "Building GoogleTest failed; its output is in ${_gtest_log}")
    endif()
  endforeach()
endif()

set(GTest_DIR ${_gtest_prefix}/lib/cmake/GTest CACHE PATH "GoogleTest built for the target" FORCE)
