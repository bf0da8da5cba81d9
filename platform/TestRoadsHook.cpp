// The test hook of the output's roads (DEVANTREL_OUTPUT_ROAD,
// platform/OutputRoads.h), turned on as the program starts: a source of the
// program the tests run only, never of the one that is shipped.
#include "platform/OutputRoads.h"

namespace devantrel {
namespace {

const bool kHooked = [] {
  letTestsForceRoads(roadsOfTheTestHook);
  return true;
}();

}  // namespace
}  // namespace devantrel
