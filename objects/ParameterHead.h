// How a parameter's line opens: a tab, the parameter's keyword and a space,
// as in "\tFONT 2" and in a reference string's "\tTEXT !@ln0005". Parameter
// lines and reference strings take it from here.
#pragma once

#include <array>
#include <cstddef>

#include "io/TextOutput.h"
#include "objects/Vocabulary.h"

namespace devantrel {

// The opening of each parameter's line as a fixed block, by parameter
// number, so that it is copied whole with no call.
using ParameterHead = Padded<16>;

inline constexpr auto kParameterHeads = [] {
  std::array<ParameterHead, kParamCount> heads{};
  for (size_t i = 0; i < heads.size(); ++i) {
    heads[i] = padded<sizeof(ParameterHead::bytes)>("\t", ParameterNameTable[i], " ");
  }
  return heads;
}();

constexpr const ParameterHead& parameterHead(Param p) {
  return kParameterHeads[static_cast<size_t>(p)];
}

}  // namespace devantrel
