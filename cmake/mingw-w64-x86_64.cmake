# Cross-build for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# model, packages g++-mingw-w64-x86-64-posix and mingw-w64), used by the
# `windows` preset:
#
#   cmake --workflow --preset windows
#
# The executables are linked statically, so that they need only the DLLs that
# every Windows has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DEVANTREL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DEVANTREL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DEVANTREL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DEVANTREL_MINGW_TRIPLET}-windres)

# Headers and libraries come from the MinGW-w64 sysroot and from prefixes
# given in CMAKE_PREFIX_PATH (the cross-built GoogleTest); programs from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${DEVANTREL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc, libstdc++ or winpthread DLL beside the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests, and the test discovery at build time, run the programs under wine
# with a prefix of their own in the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine)
