/*
 * Converts in two calls, the first with no buffer to learn the length, the second to fill a string
 * of exactly that size. fileApiName starts from the strict widenName, since the replacement
 * characters widen puts in could turn a bad name into a different valid one. widenInto converts
 * once, straight into the caller's buffer.
 */
#include "platform/windows/WideNames.h"

#include <windows.h>

namespace devantrel {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int size = static_cast<int>(utf8.size());
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

// UTF-8 to UTF-16 refusing what is not UTF-8: empty then, which names no
// file, so a mangled name can neither open nor create another file.
std::wstring widenName(std::string_view utf8) {
  if (utf8.empty()) return {};
  int size = static_cast<int>(utf8.size());
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n);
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

std::wstring fileApiName(const std::string& name) {
  std::wstring wide = widenName(name);
  if (wide.empty() || wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  // The sizing call counts the terminating NUL and the filling call does not, so the resize drops
  // it: C:\a gives 5, then 4.
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(n);
  // MAX_PATH counts the NUL, so 259 characters still go unprefixed and 260 do not.
  if (full.size() < MAX_PATH) return wide;
  // The prefix replaces both leading backslashes: \\srv\d becomes \\?\UNC\srv\d.
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  return L"\\\\?\\" + full;
}

}  // namespace devantrel
