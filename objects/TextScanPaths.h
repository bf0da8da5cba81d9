// The paths of the text scan, for its own files: the vector paths, and what
// each processor family defines (its table of paths, the detection of its
// units). Only the files of the text scan include this.
#pragma once

#include "objects/TextScan.h"

namespace devantrel {

// The vector paths, each defined in its own file, built with its own
// instruction set.
TextScanFunction scanTextSse2, scanTextAvx2, scanTextAvx512, scanTextAvx512Vbmi2, scanTextNeon,
    scanTextWasmSimd;

// The last row of every family's table.
inline constexpr TextScanPathEntry kPlainTextScan = {TextScanPath::kPlain, "plain", scanTextPlain,
                                                     0};

// One definition of each per family, beside its table: what the
// processor says of itself, asked of it once a run, and the units those
// features make usable.
ProcessorFeatures readProcessorFeatures();
ProcessorUnits unitsOf(const ProcessorFeatures& features);

}  // namespace devantrel
