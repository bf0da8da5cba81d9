// The one table of awkward document names and the names their folio
// sources are saved under (conversion/SaveNamesTable.txt), read for every
// front end's tests: the core's naming, and the command line's shelf.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/Utf8.h"

namespace devantrel::testing {

// The text of a field of SaveNamesTable.txt, its escapes undone: \u{HEX},
// \*N:C (C N times) and \\.
inline std::string unescaped(std::string_view text) {
  std::string out;
  auto one = [&](size_t& at) {
    std::string c;
    if (text.substr(at, 3) == "\\u{") {
      size_t end = text.find('}', at);
      utf8::append(c, static_cast<char32_t>(
                          std::stoul(std::string(text.substr(at + 3, end - at - 3)), nullptr, 16)));
      at = end + 1;
    } else if (text.substr(at, 2) == "\\\\") {
      c = "\\";
      at += 2;
    } else {
      size_t size = utf8::characterAt(text, at).size;
      c = text.substr(at, size);
      at += size;
    }
    return c;
  };
  for (size_t at = 0; at < text.size();) {
    if (text.substr(at, 2) == "\\*") {
      size_t colon = text.find(':', at);
      int count = std::stoi(std::string(text.substr(at + 2, colon - at - 2)));
      at = colon + 1;
      std::string c = one(at);
      for (int i = 0; i < count; ++i) out += c;
    } else {
      out += one(at);
    }
  }
  return out;
}

struct TableCase {
  int line;
  std::string given, saved, savedOnWindows;
};

// The runs of the table, each a list of cases: the documents one run names
// together, in order.
inline std::vector<std::vector<TableCase>> readNamesTable() {
  std::ifstream file(DEVANTREL_SOURCE_DIR "/conversion/SaveNamesTable.txt");
  EXPECT_TRUE(file) << "the table of names is missing";
  std::vector<std::vector<TableCase>> runs(1);
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.empty()) {
      if (!runs.back().empty()) runs.emplace_back();
      continue;
    }
    if (line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(unescaped(field));
    EXPECT_TRUE(fields.size() == 2 || fields.size() == 3) << "line " << number;
    fields.resize(3);
    runs.back().push_back(
        {number, fields[0], fields[1], fields[2].empty() ? fields[1] : fields[2]});
  }
  if (runs.back().empty()) runs.pop_back();
  return runs;
}

}  // namespace devantrel::testing
