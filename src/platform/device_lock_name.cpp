// The name of a scanner's lock, the same on every platform.

#include <cstdint>
#include <cstdio>

#include "platform/device_lock.h"

namespace zentup::platform {

namespace {

std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

bool keptAsItIs(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// What follows the last "/" or "\" of the key (a key that ends in one keeps its whole text).
std::string lastElement(const std::string& key) {
  const std::size_t at = key.find_last_of("/\\");
  if (at == std::string::npos || at + 1 == key.size()) return key;
  return key.substr(at + 1);
}

}  // namespace

std::string deviceLockName(const std::string& key) {
  constexpr std::size_t kReadablePart = 48;
  std::string name;
  for (const char c : lastElement(key)) {
    if (name.size() == kReadablePart) break;
    name += keptAsItIs(c) ? c : '_';
  }
  if (name.empty() || name == "." || name == "..") name = "device";
  char hash[24];
  std::snprintf(hash, sizeof hash, "-%016llx", static_cast<unsigned long long>(fnv1a(key)));
  return name + hash;
}

}  // namespace zentup::platform
