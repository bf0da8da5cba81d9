# Cross-build for 32-bit big-endian PowerPC Linux, used by the `powerpc`
# preset; needs g++-powerpc-linux-gnu, and qemu-user-static to run the tests.
set(DEVANTREL_CROSS_TRIPLET powerpc-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc)
set(DEVANTREL_CROSS_QEMU qemu-ppc-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
