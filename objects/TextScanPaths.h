// The paths of the text scan, for its own files: the vector paths, and the
// one function per processor family that says which of them the processor
// runs. Only the files of the text scan include this.
#pragma once

#include "objects/TextScan.h"

namespace devantrel {

// The vector path for `path` when it is built for this processor family and
// the processor runs it; nullptr otherwise, and always for kPlain. One
// definition per family (TextScanX86.cpp, TextScanNeon.cpp,
// TextScanWasm.cpp, TextScanNone.cpp), chosen by objects/CMakeLists.txt.
TextScan vectorTextScan(TextScanPath path);

// The vector paths, each defined in its own file, built with its own
// instruction set.
TextScanned scanTextSse2(const uint8_t* in, const uint8_t* stop, const uint8_t* readable,
                         bool inputEnds, char* out);
TextScanned scanTextAvx2(const uint8_t* in, const uint8_t* stop, const uint8_t* readable,
                         bool inputEnds, char* out);
TextScanned scanTextAvx512(const uint8_t* in, const uint8_t* stop, const uint8_t* readable,
                           bool inputEnds, char* out);
TextScanned scanTextNeon(const uint8_t* in, const uint8_t* stop, const uint8_t* readable,
                         bool inputEnds, char* out);
TextScanned scanTextWasmSimd(const uint8_t* in, const uint8_t* stop, const uint8_t* readable,
                             bool inputEnds, char* out);

}  // namespace devantrel
