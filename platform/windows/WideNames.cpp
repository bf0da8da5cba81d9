#include "platform/windows/WideNames.h"

#include <windows.h>

namespace devantrel {

std::wstring widen(std::string_view utf8, bool refuseWhatIsNotUtf8) {
  if (utf8.empty()) return {};
  const DWORD flags = refuseWhatIsNotUtf8 ? MB_ERR_INVALID_CHARS : 0;
  int size = static_cast<int>(utf8.size());
  int n = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, wide.data(), n);
  return wide;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int size = static_cast<int>(utf16.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), n, nullptr, nullptr);
  return text;
}

size_t widenInto(std::string_view utf8, std::span<wchar_t> out) {
  if (out.empty()) return 0;
  // An empty text bypasses the call, which treats a length of zero as an error.
  int n = utf8.empty() ? 0
                       : MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                             out.data(), static_cast<int>(out.size() - 1));
  if (n <= 0 && !utf8.empty()) return 0;
  out[static_cast<size_t>(n)] = L'\0';
  return static_cast<size_t>(n);
}

namespace {

// The full path of `name` as the system makes it; empty where it cannot.
std::wstring fullPathOf(const std::wstring& name) {
  DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
  full.resize(n);
  return full;
}

// A full path behind the "\\?\" prefix.
std::wstring prefixed(const std::wstring& full) {
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  return L"\\\\?\\" + full;
}

}  // namespace

std::wstring extendedPath(const std::wstring& name) {
  if (name.starts_with(L"\\\\?\\")) return name;
  std::wstring full = fullPathOf(name);
  if (full.empty() || full.starts_with(L"\\\\.\\")) return {};
  return prefixed(full);
}

std::wstring fileApiName(const std::string& name) {
  std::wstring wide = widen(name, true);
  if (wide.empty() || wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
  std::wstring full = fullPathOf(wide);
  if (full.empty() || full.size() < MAX_PATH) return wide;
  return prefixed(full);
}

}  // namespace devantrel
