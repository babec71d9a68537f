/*
 * Builds the field lists a virtual scanner sends for Information, Health and Statistics, and
 * checks its texts. fieldsOf maps a device index to the scanner or an attached device.
 * checkFieldTexts walks the scanner and then each attached device in order, stopping at the first
 * error.
 */
#include "vscanner/scanner_behaviour.h"

#include <algorithm>

namespace zentup::vscanner {
namespace {

void addIdentity(std::vector<std::string>& fields, char key, const std::string& value) {
  // Empty identity values are left out altogether rather than sent as a bare key.
  if (!value.empty()) fields.push_back(key + value);
}

std::vector<std::string> informationOf(const DeviceFields& device, const std::string& attachedCount) {
  std::vector<std::string> fields;
  addIdentity(fields, 'M', device.modelNumber);
  addIdentity(fields, 'R', device.firmwareRevision);
  addIdentity(fields, 'A', device.applicationId);
  addIdentity(fields, 'C', device.configurationId);
  addIdentity(fields, 'S', device.serialNumber);
  addIdentity(fields, 'h', attachedCount);
  fields.insert(fields.end(), device.information.begin(), device.information.end());
  return fields;
}

bool hasControlCharacter(const std::string& text) {
  // The cast to unsigned char keeps bytes from 0x80 upward, which are negative as a signed char,
  // from counting as control characters.
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string checkDevice(const DeviceFields& device, const std::string& where) {
  std::vector<std::string> texts{device.modelNumber, device.firmwareRevision, device.applicationId,
                                 device.configurationId, device.serialNumber};
  for (const auto* list : {&device.information, &device.health, &device.statistics}) {
    for (const std::string& field : *list) {
      // Identity values may be empty (they are then not sent), but an empty list field is refused.
      if (field.empty()) return "an empty field in " + where;
      texts.push_back(field);
    }
  }
  for (const std::string& text : texts) {
    if (hasControlCharacter(text)) return "a control character in \"" + text + "\" of " + where;
  }
  return "";
}

}  // namespace

bool hasDevice(const ScannerBehaviour& scanner, int deviceIndex) {
  // Index 0 is the scanner itself, so with two attached devices the valid indexes are 0, 1 and 2.
  return deviceIndex >= 0 && static_cast<std::size_t>(deviceIndex) <= scanner.attached.size();
}

std::vector<std::string> fieldsOf(const ScannerBehaviour& scanner, IhsDataSet dataSet, int deviceIndex) {
  if (!hasDevice(scanner, deviceIndex)) return {};
  const bool itself = deviceIndex == 0;
  const DeviceFields& device = itself ? scanner.device : scanner.attached[static_cast<std::size_t>(deviceIndex - 1)];
  switch (dataSet) {
    case IhsDataSet::Information:
      // Only the scanner's own Information carries the count. With three attached devices it gets
      // "h3", while an attached device gets no "h" field.
      return informationOf(device, itself ? std::to_string(scanner.attached.size()) : "");
    case IhsDataSet::Health:
      return device.health;
    case IhsDataSet::Statistics:
      return device.statistics;
  }
  return {};
}

std::string checkFieldTexts(const ScannerBehaviour& scanner) {
  if (std::string error = checkDevice(scanner.device, "the scanner"); !error.empty()) return error;
  for (std::size_t i = 0; i < scanner.attached.size(); ++i) {
    if (std::string error = checkDevice(scanner.attached[i], "attached device " + std::to_string(i + 1));
        !error.empty()) {
      return error;
    }
  }
  return "";
}

}  // namespace zentup::vscanner
