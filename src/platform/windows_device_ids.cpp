/*
 * Parses the text forms Windows gives device identities: instance ids split on backslashes, HID
 * interface paths split on '#', compatible ids split on '_', and COM port names. Every parser is a
 * pure string function. usbDeviceAbove ties them together by walking up from a node through a
 * caller-supplied parent lookup. It stops at the first USB device instance, at a Bluetooth node,
 * or after a bounded number of steps.
 */
#include "platform/windows_device_ids.h"

#include <vector>

namespace zentup::platform {

namespace {

// Splits at every separator and keeps empty parts. For example, "a##b" gives "a", "", "b", and an
// empty text gives one empty part, so the result is never empty.
std::vector<std::string> partsBetween(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    // With no separator left, the rest of the text is the last part.
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Only ASCII letters change; any other byte is left as it is.
std::string upperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of `digits` hex digits of `text` at `at`; none when any is not a hex digit or
// the text ends before them.
std::optional<unsigned> hexAt(const std::string& text, std::size_t at, std::size_t digits) {
  // The bound is checked by subtraction, so at + digits cannot overflow.
  if (at > text.size() || text.size() - at < digits) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    const int digit = hexDigitValue(text[i]);
    if (digit < 0) return std::nullopt;
    // Each digit shifts in four bits: "4B00" gives 0x4, 0x4B, 0x4B0, then 0x4B00.
    value = (value << 4U) | static_cast<unsigned>(digit);
  }
  return value;
}

// A four-hex-digit field "<prefix>xxxx" that makes up all of `text`.
std::optional<std::uint16_t> fourHexField(const std::string& text, const std::string& prefix) {
  // The prefix is matched without regard to case, so "vid_" passes for "VID_"; the prefix passed
  // in must therefore be upper case.
  if (text.size() != prefix.size() + 4 || upperCase(text.substr(0, prefix.size())) != prefix) return std::nullopt;
  const std::optional<unsigned> value = hexAt(text, prefix.size(), 4);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

// The hardware id of a device instance id: its part between the first and the second backslash.
std::string hardwareIdOf(const std::string& instanceId) {
  const std::vector<std::string> parts = partsBetween(instanceId, '\\');
  // For example, "USB\VID_1234&PID_5678&MI_01\7&abc&0&0001" gives "VID_1234&PID_5678&MI_01".
  return parts.size() < 2 ? std::string() : parts[1];
}

// Windows keeps a Bluetooth device under the enumerators BTHENUM, BTHLEDEVICE and BTHLE,
// and the radio's own children under BTH.
bool isBluetoothNode(const std::string& instanceId) {
  // front() is always there, as partsBetween returns at least one part.
  const std::string enumerator = upperCase(partsBetween(instanceId, '\\').front());
  return enumerator == "BTH" || enumerator == "BTHENUM" || enumerator == "BTHLE" || enumerator == "BTHLEDEVICE";
}

// Deeper than any real chain from a device node up to its USB device.
constexpr int kLongestWalk = 16;

}  // namespace

std::optional<HidInterfaceIds> hidInterfaceIdsOf(const std::string& path) {
  // A path shaped "\\?\hid#vid_1234&pid_5678#7&abc&0&0000#{class}" gives "VID_1234&PID_5678" as
  // the key and "7&abc&0&0000" as written.
  const std::vector<std::string> parts = partsBetween(path, '#');
  if (parts.size() < 3) return std::nullopt;
  return HidInterfaceIds{upperCase(parts[1]), parts[2]};
}

std::string parentKeyOfInstanceName(const std::string& name) {
  const std::size_t ampersand = name.find_last_of('&');
  // Drops the last '&' part: "6&1a2b&0&1" gives "6&1a2b&0", and a name with no '&' comes back
  // whole.
  return ampersand == std::string::npos ? name : name.substr(0, ampersand);
}

bool parentIdNamesSerialNumber(const std::string& parentId, const std::string& serialNumber) {
  // A serial number shorter than kShortestSerialNumber never matches.
  if (serialNumber.size() < kShortestSerialNumber) return false;
  const std::size_t backslash = parentId.find_last_of('\\');
  const std::string lastPart = backslash == std::string::npos ? parentId : parentId.substr(backslash + 1);
  // The part after the last backslash must equal the serial number exactly, case included.
  return lastPart == serialNumber;
}

std::optional<HidCollectionUsage> hidUsageOfCompatibleId(const std::string& compatibleId) {
  const std::vector<std::string> parts = partsBetween(compatibleId, '_');
  // HID, DEVICE, UP:FF00, U:4B00
  if (parts.size() != 4 || upperCase(parts[0]) != "HID" || upperCase(parts[1]) != "DEVICE") return std::nullopt;
  const std::optional<std::uint16_t> page = fourHexField(parts[2], "UP:");
  const std::optional<std::uint16_t> usage = fourHexField(parts[3], "U:");
  if (!page || !usage) return std::nullopt;
  return HidCollectionUsage{*page, *usage};
}

std::optional<UsbDeviceInstance> usbDeviceInstanceOf(const std::string& instanceId) {
  const std::vector<std::string> parts = partsBetween(instanceId, '\\');
  // An interface's hardware id, such as "VID_1234&PID_5678&MI_01", has three '&' parts and is
  // refused, so only the device node itself is taken.
  if (parts.size() != 3 || upperCase(parts[0]) != "USB" || parts[2].empty()) return std::nullopt;
  const std::vector<std::string> ids = partsBetween(parts[1], '&');
  if (ids.size() != 2) return std::nullopt;
  const std::optional<std::uint16_t> vendorId = fourHexField(ids[0], "VID_");
  const std::optional<std::uint16_t> productId = fourHexField(ids[1], "PID_");
  if (!vendorId || !productId) return std::nullopt;
  return UsbDeviceInstance{*vendorId, *productId, parts[2]};
}

std::optional<int> interfaceNumberOfInstanceId(const std::string& instanceId) {
  for (const std::string& field : partsBetween(hardwareIdOf(instanceId), '&')) {
    // "MI_" then two hex digits; for example, "MI_0A" gives 10.
    if (field.size() == 5 && upperCase(field.substr(0, 3)) == "MI_") {
      if (const std::optional<unsigned> number = hexAt(field, 3, 2)) return static_cast<int>(*number);
    }
  }
  return std::nullopt;
}

std::string serialNumberOfInstancePart(const std::string& instance) {
  // A part containing '&' is not taken as a serial number: "A50285BI" is kept, while "6&2f0e&0&1"
  // gives the empty text.
  return instance.find('&') == std::string::npos ? instance : std::string();
}

std::string manufacturerOfSetupText(const std::string& text) {
  // A text wholly in parentheses, such as "(Standard port types)", names no manufacturer.
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')') return {};
  return text;
}

std::optional<unsigned> comPortNumber(const std::string& name) {
  constexpr std::size_t kMostDigits = 9;
  // "COM" and 1 to 9 digits with no leading zero, which keeps the value inside unsigned. "COM12"
  // gives 12, while "COM0", "COM07" and "com3" give none.
  if (name.size() < 4 || name.size() > 3 + kMostDigits || name.compare(0, 3, "COM") != 0 || name[3] == '0') {
    return std::nullopt;
  }
  unsigned number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    number = number * 10U + static_cast<unsigned>(name[i] - '0');
  }
  return number;
}

std::optional<UsbDeviceAbove> usbDeviceAbove(const std::string& instanceId,
                                             const std::function<std::string(const std::string&)>& parentOf) {
  std::optional<int> interfaceNumber;
  std::string node = instanceId;
  // Each node is tested before its parent is looked up, and an empty parent ends the walk.
  for (int step = 0; step < kLongestWalk && !node.empty(); ++step) {
    if (isBluetoothNode(node)) return std::nullopt;
    // The interface number is the nearest one met on the way up, or 0 when the walk came straight
    // to the device node.
    if (usbDeviceInstanceOf(node)) return UsbDeviceAbove{node, interfaceNumber.value_or(0)};
    // Only the first MI_ field is kept, so a higher node cannot overwrite the nearer interface's
    // number.
    if (!interfaceNumber) interfaceNumber = interfaceNumberOfInstanceId(node);
    node = parentOf(node);
  }
  return std::nullopt;
}

}  // namespace zentup::platform
