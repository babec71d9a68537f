/*
 * Converts between UTF-8 and UTF-16 in two passes: a first call with no buffer measures the
 * result, and a second fills a string of exactly that size.
 */
#include "platform/win32/utf8_text_win32.h"

#include <windows.h>

namespace zentup::platform {

std::string utf8FromWide(const std::wstring& text) {
  if (text.empty()) return {};
  // Passing the length rather than -1 keeps any terminator out of both the measure and the result.
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

std::wstring wideFromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // The same two passes as above, in the other direction.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), size);
  return wide;
}

}  // namespace zentup::platform
