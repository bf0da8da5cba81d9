// Processors without a vector path of the text scan: the plain loop alone.
#include "objects/TextScanPaths.h"

namespace devantrel {

TextScan vectorTextScan(TextScanPath) { return nullptr; }

}  // namespace devantrel
