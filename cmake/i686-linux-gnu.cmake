# Cross-build for 32-bit x86 Linux (i686), used by the `i686` preset; needs
# g++-i686-linux-gnu. The programs run on an x86-64 build machine as they
# are, with the C library of the cross compiler's sysroot.
set(DEVANTREL_CROSS_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(DEVANTREL_CROSS_LOADER ld-linux.so.2)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
