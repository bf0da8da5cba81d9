#include "platform/OutputRoads.h"

#include <cstdlib>
#include <string_view>

namespace devantrel {

OutputRoads forcedOutputRoads() {
  OutputRoads roads;
  const char* hook = std::getenv("DEVANTREL_OUTPUT_ROAD");
  std::string_view list = hook != nullptr ? hook : "";
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view road = list.substr(0, comma);
    if (road == "named") roads.named = true;
    if (road == "temporary") roads.temporary = true;
    if (road == "copy") roads.copy = true;
    list = comma == std::string_view::npos ? "" : list.substr(comma + 1);
  }
  return roads;
}

}  // namespace devantrel
