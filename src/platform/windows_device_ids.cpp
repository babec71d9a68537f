#include "platform/windows_device_ids.h"

#include <vector>

namespace zentup::platform {

namespace {

std::vector<std::string> partsBetween(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::string upperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

std::optional<HidInterfaceIds> hidInterfaceIdsOf(const std::string& path) {
  const std::vector<std::string> parts = partsBetween(path, '#');
  if (parts.size() < 3) return std::nullopt;
  return HidInterfaceIds{upperCase(parts[1]), parts[2]};
}

std::string parentKeyOfInstanceName(const std::string& name) {
  const std::size_t ampersand = name.find_last_of('&');
  return ampersand == std::string::npos ? name : name.substr(0, ampersand);
}

bool parentIdNamesSerialNumber(const std::string& parentId, const std::string& serialNumber) {
  if (serialNumber.size() < kShortestSerialNumber) return false;
  const std::size_t backslash = parentId.find_last_of('\\');
  const std::string lastPart = backslash == std::string::npos ? parentId : parentId.substr(backslash + 1);
  return lastPart == serialNumber;
}

}  // namespace zentup::platform
