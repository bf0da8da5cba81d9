#include "objects/TextScan.h"

#include <array>
#include <atomic>

#include "objects/TextScanPaths.h"
#include "objects/TextStops.h"

namespace devantrel {
namespace {

static_assert(kAfterCarriageReturn.size() <= kTextScanGrowth);
// The room that writing a reference needs is there, as it begins at least
// its size before the end of what the caller asked room for.
static_assert(kRecordReferenceRoom <= kInlineReferenceSize * kTextScanGrowth + kTextScanSlack);

constexpr std::array<bool, 256> kStopBytes = [] {
  std::array<bool, 256> stops{};
  for (uint8_t c : {'\0', '\r', '\t', '@'}) stops[c] = true;
  return stops;
}();

// The units of the features set by setProcessorFeatures, taken while
// gFeaturesSet holds.
std::atomic<bool> gFeaturesSet{false};
std::atomic<ProcessorUnits> gUnits{0};
std::atomic<const TextScanPathEntry*> gForced{nullptr};

const TextScanPathEntry* entryOf(TextScanPath path) {
  for (const TextScanPathEntry& entry : textScanPaths()) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

bool runs(const TextScanPathEntry& entry, ProcessorUnits units) {
  return (entry.needs & ~units) == 0;
}

const TextScanPathEntry& entryInUse() {
  const TextScanPathEntry* forced = gForced.load(std::memory_order_relaxed);
  return forced != nullptr ? *forced : textScanPathFor(processorUnits());
}

}  // namespace

TextScanned scanTextPlain(const uint8_t* p, const uint8_t* stop, const uint8_t* readable,
                          bool inputEnds, char* o) {
  while (p < stop) {
    const uint8_t c = *p;
    if (!kStopBytes[c]) {
      *o++ = static_cast<char>(c);
      ++p;
    } else if (c == '\t') {
      o += kAfterTab.copy(o, kAfterTab.size());
      ++p;
    } else if (c == '\r') {
      o += kAfterCarriageReturn.copy(o, kAfterCarriageReturn.size());
      ++p;
    } else if (c == '\0') {
      return {p + 1, o, true};
    } else {  // '@'
      // The seven bytes from the "@" on decide whether it opens a
      // reference: when fewer are readable and the input goes on, the
      // caller reads further first. After one that opens none, the bytes
      // are read as text.
      if (static_cast<size_t>(readable - p) < kInlineReferenceSize && !inputEnds) break;
      if (isInlineReference(p, readable)) {
        o = writeRecordReference(o, inlineReferenceIndex(p));
        p += kInlineReferenceSize;
      } else {
        o += kLoneAt.copy(o, kLoneAt.size());
        ++p;
      }
    }
  }
  return {p, o, false};
}

const TextScanPathEntry& textScanPathFor(ProcessorUnits units) {
  for (const TextScanPathEntry& entry : textScanPaths()) {
    if (runs(entry, units)) return entry;
  }
  return textScanPaths().back();
}

ProcessorUnits processorUnits() {
  if (gFeaturesSet.load(std::memory_order_acquire)) {
    return gUnits.load(std::memory_order_relaxed);
  }
  static const ProcessorUnits detected = unitsOf(readProcessorFeatures());
  return detected;
}

void setProcessorFeatures(std::optional<ProcessorFeatures> features) {
  if (features) gUnits.store(unitsOf(*features), std::memory_order_relaxed);
  gFeaturesSet.store(features.has_value(), std::memory_order_release);
}

TextScan textScanFor(TextScanPath path) {
  const TextScanPathEntry* entry = entryOf(path);
  return entry != nullptr && runs(*entry, processorUnits()) ? entry->scan : nullptr;
}

bool canRunTextScan(TextScanPath path) { return textScanFor(path) != nullptr; }

TextScan textScan() { return entryInUse().scan; }

TextScanPath chosenTextScan() { return entryInUse().path; }

void unforceTextScan() { gForced.store(nullptr, std::memory_order_relaxed); }

bool forceTextScan(TextScanPath path) {
  if (!canRunTextScan(path)) return false;
  gForced.store(entryOf(path), std::memory_order_relaxed);
  return true;
}

}  // namespace devantrel
