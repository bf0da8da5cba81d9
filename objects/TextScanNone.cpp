// Processors without a vector path of the text scan: the plain loop alone.
#include "objects/TextScanPaths.h"

namespace devantrel {
namespace {

constexpr TextScanPathEntry kTable[] = {kPlainTextScan};

}  // namespace

std::span<const TextScanPathEntry> textScanPaths() { return kTable; }

ProcessorFeatures readProcessorFeatures() { return {}; }

ProcessorUnits unitsOf(const ProcessorFeatures&) { return 0; }

}  // namespace devantrel
