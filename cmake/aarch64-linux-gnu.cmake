# Cross-build for 64-bit Arm Linux (arm64), used by the `aarch64` and
# `aarch64-static` presets; needs g++-aarch64-linux-gnu, and qemu-user-static
# to run the tests.
set(DEVANTREL_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(DEVANTREL_CROSS_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
