// How Windows holds an open file: a HANDLE (a pointer), kNoHandle being
// INVALID_HANDLE_VALUE, without <windows.h> in every file that names one.
#pragma once

#include <cstdint>

namespace devantrel {

using NativeHandle = void*;
inline const NativeHandle kNoHandle = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

}  // namespace devantrel
