# Cross-build for IBM Z Linux (s390x), a big-endian 64-bit processor, used
# by the `s390x` preset; needs g++-s390x-linux-gnu, and qemu-user-static to
# run the tests.
set(DEVANTREL_CROSS_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(DEVANTREL_CROSS_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
