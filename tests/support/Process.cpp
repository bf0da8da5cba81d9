#include "tests/support/Process.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace devantrel::testing {

std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

ScratchFolder::ScratchFolder() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("devantrel-" + std::to_string(random() % 1000000000));
    std::error_code error;
    if (std::filesystem::create_directory(folder, error)) {
      std::u8string name = folder.generic_u8string();
      path_.assign(name.begin(), name.end());
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch folder");
}

ScratchFolder::~ScratchFolder() { removeTree(path_); }

std::string readFile(const std::string& path) {
  std::ifstream in(pathOf(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(pathOf(path), std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

constexpr auto kReadOnly = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                           std::filesystem::perms::others_read;
constexpr auto kReadOnlyFolder = kReadOnly | std::filesystem::perms::owner_exec |
                                 std::filesystem::perms::group_exec |
                                 std::filesystem::perms::others_exec;

}  // namespace

bool readOnlyFilesHold(const std::string& folder) {
  std::filesystem::path probe = pathOf(folder) / "read-only probe";
  std::ofstream(probe).put('x');
  std::filesystem::permissions(probe, kReadOnly);
  bool writable = std::ofstream(probe, std::ios::app).is_open();
  std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
  std::filesystem::remove(probe);
  return !writable;
}

bool readOnlyFoldersHold(const std::string& folder) {
  std::filesystem::path probe = pathOf(folder) / "read-only probe";
  std::filesystem::create_directory(probe);
  std::filesystem::permissions(probe, kReadOnlyFolder);
  bool writable = std::ofstream(probe / "file").is_open();
  std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
  std::filesystem::remove_all(probe);
  return !writable;
}

bool namesIgnoreCase(const std::string& folder) {
  std::filesystem::path probe = pathOf(folder) / "case probe";
  std::ofstream(probe).put('x');
  bool ignored = std::filesystem::exists(pathOf(folder) / "CASE PROBE");
  std::filesystem::remove(probe);
  return ignored;
}

bool fileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::symlink_status(pathOf(path), error).type() !=
         std::filesystem::file_type::not_found;
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(pathOf(folder), error)) {
    std::u8string name = entry.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace devantrel::testing
