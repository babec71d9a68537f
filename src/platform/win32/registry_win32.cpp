/*
 * Implements RegistryKey's read-only access through one HKEY opened under HKEY_LOCAL_MACHINE,
 * together with the ANSI and UTF-16 conversions. A read needs a successful open first; on a closed
 * key every read gives its fallback, none or an empty list. Text is read into fixed 260-byte
 * buffers and cut at the first NUL, so a longer value is never grown into but reported as missing
 * or skipped.
 */
#include "platform/win32/registry_win32.h"

namespace zentup::platform {

namespace {
// Data larger than this makes RegQueryValueExA or RegEnumValueA answer ERROR_MORE_DATA, which the
// reads treat as a failure.
constexpr DWORD kStringBufferBytes = 260;
// 255 characters is the registry's limit on a key name; the buffer adds one for the NUL.
constexpr DWORD kSubKeyNameChars = 255;
// Value names are at most 16383 characters; SERIALCOMM's are device names, far shorter.
constexpr DWORD kValueNameChars = 16384;
}  // namespace

RegistryKey::~RegistryKey() { close(); }

bool RegistryKey::open(const std::string& subkey) {
  // Closing first keeps at most one handle: a failed open leaves the object closed, not holding
  // the key it had.
  close();
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  key_ = opened;
  return true;
}

void RegistryKey::close() {
  if (key_ != nullptr) RegCloseKey(key_);
  key_ = nullptr;
}

std::string RegistryKey::readString(const std::string& name, const std::string& fallback) const {
  if (key_ == nullptr) return fallback;
  char buffer[kStringBufferBytes] = {};
  DWORD size = sizeof(buffer);
  if (RegQueryValueExA(key_, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
      ERROR_SUCCESS) {
    return fallback;
  }
  // The size counts a stored terminator; cutting at the first NUL drops it and anything after it,
  // such as the later strings of a multi-string value.
  std::string text(buffer, size);
  return text.substr(0, text.find('\0'));
}

std::optional<std::uint32_t> RegistryKey::readDword(const std::string& name) const {
  if (key_ == nullptr) return std::nullopt;
  DWORD value = 0;
  DWORD size = sizeof(value);
  // Only a value of exactly four bytes is taken; a shorter one gives none rather than a partly
  // filled number.
  if (RegQueryValueExA(key_, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      size != sizeof(value)) {
    return std::nullopt;
  }
  return value;
}

std::vector<std::string> RegistryKey::subKeyNames() const {
  std::vector<std::string> names;
  if (key_ == nullptr) return names;
  DWORD count = 0;
  if (RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS) {
    return names;
  }
  // Indexes run to the count read once; an index that fails, such as one whose key has gone
  // meanwhile, is skipped, not retried.
  for (DWORD index = 0; index < count; ++index) {
    wchar_t name[kSubKeyNameChars + 1] = {};
    DWORD length = kSubKeyNameChars + 1;
    if (RegEnumKeyExW(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
    names.push_back(narrowFromWide(name, static_cast<int>(length)));
  }
  return names;
}

std::vector<std::pair<std::string, std::string>> RegistryKey::stringValues() const {
  std::vector<std::pair<std::string, std::string>> values;
  if (key_ == nullptr) return values;
  std::string name(kValueNameChars, '\0');
  for (DWORD index = 0;; ++index) {
    // Reset each round, since RegEnumValueA replaces it with the length it wrote.
    DWORD nameLength = kValueNameChars;
    char data[kStringBufferBytes] = {};
    DWORD dataSize = sizeof(data);
    const LONG status = RegEnumValueA(key_, index, name.data(), &nameLength, nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(data), &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    // A value whose data exceeds 260 bytes fails and is skipped; the loop ends on
    // ERROR_NO_MORE_ITEMS alone.
    if (status != ERROR_SUCCESS) continue;
    std::string text(data, dataSize);
    values.emplace_back(name.substr(0, nameLength), text.substr(0, text.find('\0')));
  }
  return values;
}

std::string narrowFromWide(const wchar_t* text, int length) {
  if (length <= 0) return {};
  // The first call only measures; with an explicit length no NUL is added, so the string holds
  // exactly the converted characters.
  const int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, length, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

std::wstring wideFromNarrow(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  // Text the code page cannot convert gives an empty result, as empty input does.
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), size);
  return wide;
}

}  // namespace zentup::platform
