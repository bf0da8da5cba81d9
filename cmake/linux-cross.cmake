# The part shared by the cross-builds for Linux on another processor, with
# Debian's cross compilers (g++-TRIPLET) and their sysroots in /usr/TRIPLET.
# A toolchain file of one processor sets these and includes this file:
#
#   DEVANTREL_CROSS_TRIPLET   the GNU triplet: aarch64-linux-gnu, ...
#   CMAKE_SYSTEM_PROCESSOR    the processor, as uname -m names it
#   DEVANTREL_CROSS_QEMU      qemu-user's program for it (qemu-aarch64-static);
#                             empty where the build machine runs the programs
#
# The tests, and the test discovery at build time, run the programs under
# qemu-user (the statically linked one, so that an LD_PRELOAD meant for the
# program is not taken by qemu itself), with the sysroot as the root of the
# program's libraries: no binfmt set-up of the build machine is needed.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${DEVANTREL_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${DEVANTREL_CROSS_TRIPLET}-g++)

# Headers and libraries come from the sysroot and from prefixes given in
# CMAKE_PREFIX_PATH (the cross-built GoogleTest); programs from the build
# machine.
set(DEVANTREL_CROSS_SYSROOT /usr/${DEVANTREL_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${DEVANTREL_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(DEVANTREL_CROSS_QEMU)
  find_program(DEVANTREL_QEMU_PROGRAM ${DEVANTREL_CROSS_QEMU} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DEVANTREL_QEMU_PROGRAM} -L ${DEVANTREL_CROSS_SYSROOT})
else()
  # The programs run on the build machine itself, which need not have this
  # C library installed: they load the sysroot's.
  set(CMAKE_EXE_LINKER_FLAGS_INIT
      "-Wl,--dynamic-linker=${DEVANTREL_CROSS_SYSROOT}/lib/${DEVANTREL_CROSS_LOADER} -Wl,-rpath,${DEVANTREL_CROSS_SYSROOT}/lib")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath,${DEVANTREL_CROSS_SYSROOT}/lib")
  set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,-rpath,${DEVANTREL_CROSS_SYSROOT}/lib")
endif()
