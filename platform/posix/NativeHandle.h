// How POSIX holds an open file: a descriptor.
#pragma once

namespace devantrel {

using NativeHandle = int;
inline constexpr NativeHandle kNoHandle = -1;

}  // namespace devantrel
