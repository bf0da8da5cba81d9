#include "conversion/SaveNames.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "conversion/Utf8.h"

namespace devantrel {
namespace {

using utf8::Character;
using utf8::characterAt;

// The characters a saved name gives as '_'.
bool refused(Character c) {
  if (!c.valid) return false;
  char32_t code = c.code;
  if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return true;
  if (code == 0x061C || code == 0x200E || code == 0x200F) return true;
  if ((code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069)) return true;
  return code < 0x80 &&
         std::string_view("\\/:*?\"<>|~").find(static_cast<char>(code)) != std::string_view::npos;
}

// JavaScript's white space and line ends, but for the controls among them,
// which are refused before white space is cut.
bool whiteSpace(Character c) {
  if (!c.valid) return false;
  char32_t code = c.code;
  return code == 0x20 || code == 0xA0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200A) ||
         code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F || code == 0x3000 ||
         code == 0xFEFF;
}

// The length of `c` in `units`.
size_t unitsOf(Character c, NameUnits units) {
  if (units == NameUnits::kUtf8Bytes) return c.size;
  return c.valid && c.code >= 0x10000 ? 2 : 1;
}

size_t unitsOf(std::string_view text, NameUnits units) {
  size_t total = 0;
  for (size_t at = 0; at < text.size();) {
    Character c = characterAt(text, at);
    total += unitsOf(c, units);
    at += c.size;
  }
  return total;
}

// The stems Windows keeps for its devices, in upper case.
constexpr std::array<std::string_view, 30> kDeviceStems = {
    "CON",       "PRN",       "AUX",       "NUL",       "COM1",      "COM2",
    "COM3",      "COM4",      "COM5",      "COM6",      "COM7",      "COM8",
    "COM9",      "LPT1",      "LPT2",      "LPT3",      "LPT4",      "LPT5",
    "LPT6",      "LPT7",      "LPT8",      "LPT9",      "COM\u00B9", "COM\u00B2",
    "COM\u00B3", "LPT\u00B9", "LPT\u00B2", "LPT\u00B3", "CONIN$",    "CONOUT$"};

bool isDeviceStem(std::string_view part) {
  return std::any_of(kDeviceStems.begin(), kDeviceStems.end(), [&](std::string_view stem) {
    return stem.size() == part.size() &&
           std::equal(stem.begin(), stem.end(), part.begin(), [](char s, char p) {
             return s == (p >= 'a' && p <= 'z' ? static_cast<char>(p - 'a' + 'A') : p);
           });
  });
}

bool endsWithPdb(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view end = name.substr(name.size() - 4);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return end[0] == '.' && lower(end[1]) == 'p' && lower(end[2]) == 'd' && lower(end[3]) == 'b';
}

}  // namespace

std::string_view lastPathPart(std::string_view path, bool backslashSeparates) {
  if (backslashSeparates && path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path.remove_prefix(2);  // a drive's own folder: "C:a.pdb"
  }
  size_t last = path.find_last_of(backslashSeparates ? "/\\" : "/");
  return last == std::string_view::npos ? path : path.substr(last + 1);
}

bool isWindowsDeviceName(std::string_view name) {
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return isDeviceStem(name);
}

std::string saveName(std::string_view documentName, NameUnits units, std::string_view suffix) {
  if (endsWithPdb(documentName)) documentName.remove_suffix(4);
  // Written in place, in one block with room for every case: "document"
  // for nothing left, and the '_' after a device stem.
  std::string name(documentName.size() + suffix.size() + 9, '\0');
  char* out = name.data();
  size_t size = 0;
  // Refused characters made '_', and white space cut from the end as it
  // goes; leading dots and white space are never taken.
  size_t kept = 0;  // the bytes up to the last character that is not white space
  for (size_t at = 0; at < documentName.size();) {
    Character c = characterAt(documentName, at);
    bool space = whiteSpace(c);
    if (size > 0 || !(space || (c.valid && c.code == '.'))) {
      if (refused(c)) {
        out[size++] = '_';
      } else {
        for (size_t i = 0; i < c.size; ++i) out[size++] = documentName[at + i];
      }
      if (!space) kept = size;
    }
    at += c.size;
  }
  size = kept;
  if (size == 0) {
    std::memcpy(out, "document", 8);
    size = 8;
  }
  // A device stem: the part before the first dot, of the stem or else of
  // the suffix, less its trailing spaces.
  std::string_view stem(out, size);
  size_t dot = stem.find('.');
  size_t part = dot != std::string_view::npos ? dot : suffix.starts_with('.') ? size : 0;
  while (part > 0 && out[part - 1] == ' ') --part;
  if (isDeviceStem(stem.substr(0, part))) {
    std::memmove(out + part + 1, out + part, size - part);
    out[part] = '_';
    ++size;
  }
  // Cut between characters to the room the suffix leaves.
  size_t room = kSaveNameLimit - std::min(kSaveNameLimit, unitsOf(suffix, units));
  size_t used = 0, fits = 0;
  for (size_t at = 0; at < size;) {
    Character c = characterAt({out, size}, at);
    used += unitsOf(c, units);
    if (used > room) break;
    at += c.size;
    fits = at;
  }
  std::memcpy(out + fits, suffix.data(), suffix.size());
  name.resize(fits + suffix.size());
  return name;
}

std::string UniqueNames::take(std::string_view name) {
  // Every name up to the one this name was last given is taken, so the
  // search goes on from there: a shelf of one name costs no more per name.
  unsigned& last = lastNumbers_[std::string(name)];
  unsigned n = last + 1;
  std::string taken = firstNameTaken(
      name, n, [&](const std::string& candidate) { return used_.insert(key_(candidate)).second; });
  last = n;
  return taken;
}

std::vector<std::string> saveNames(std::span<const std::string> documentNames, NameUnits units,
                                   NameKey key) {
  UniqueNames unique(key);
  std::vector<std::string> names;
  names.reserve(documentNames.size());
  for (const std::string& name : documentNames) names.push_back(unique.take(saveName(name, units)));
  return names;
}

}  // namespace devantrel
