#pragma once
// A small described scanner and the program's request bytes, shared by the tests of the
// scanner's own answers.

#include <string>
#include <vector>

#include "vscanner/hex_text.h"
#include "vscanner/scanner_behaviour.h"
#include "vscanner/scanner_config.h"

namespace zentup::vscanner::test {

inline Bytes hex(const std::string& text) { return bytesFromHex(text).value(); }
inline Bytes text(const std::string& value) { return bytesOfText(value); }
inline Bytes joined(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A handheld with one attached device.
inline ScannerBehaviour smallScanner() {
  ScannerBehaviour scanner;
  scanner.device.modelNumber = "HQ73";
  scanner.device.firmwareRevision = "4712";
  scanner.device.applicationId = "AR1";
  scanner.device.serialNumber = "SN7";
  scanner.device.information = {"D2023"};
  scanner.device.health = {"T34"};
  scanner.device.statistics = {"G5", "!Stat!Scans!12"};
  DeviceFields attached;
  attached.modelNumber = "77";
  attached.firmwareRevision = "0101";
  attached.health = {"T29"};
  scanner.attached.push_back(attached);
  return scanner;
}

inline SerialSettings affixes(std::uint8_t prefix, std::uint8_t suffix, bool blockCheck = false) {
  SerialSettings settings;
  settings.prefix = prefix;
  settings.suffix = suffix;
  settings.blockCheck = blockCheck;
  return settings;
}

// The program's Information (0), Health (1) and Statistics (2) requests for device `index`,
// as it writes them on each link kind (single cable: prefix 02, suffix 0D, no check byte;
// USB-OEM: without the report-ID byte, as the scanner receives them).
inline Bytes programRequest(LinkKind kind, int dataSet, int index) {
  const char letter = "ihs"[dataSet];
  const auto code = static_cast<std::uint8_t>(dataSet + 1);
  const auto digit = static_cast<std::uint8_t>('0' + index);
  switch (kind) {
    case LinkKind::Rs232:
    case LinkKind::UsbCom:
      return index == 0 ? text(std::string(1, letter)) : Bytes{0x50, 0x02, static_cast<std::uint8_t>(letter), digit};
    case LinkKind::SingleCable:
    case LinkKind::SingleCableCom:
      return index == 0 ? joined({hex("02 33 70"), Bytes{static_cast<std::uint8_t>("<=>"[dataSet])}, hex("0D")})
                        : joined({hex("02 33 70 40 30 32"), Bytes{static_cast<std::uint8_t>(letter), digit}, hex("0D")});
    case LinkKind::UsbOem:
      return index == 0 ? Bytes{0x30, 0x00, code, 0, 0, 0, 0, 0, 0, 0, 0}
                        : Bytes{0x30, 0x00, 0x77, digit, code, 0, 0, 0, 0, 0, 0};
    case LinkKind::ServicePort:
      return hex("81 00 00 00 03 01 1C 5F");
  }
  return {};
}

}  // namespace zentup::vscanner::test
