#pragma once
// What a virtual scanner tells about itself when asked for its Information, Health and
// Statistics, and how it behaves while doing so. Plain data and the field lists built from it.
//
// A field is a text "<key><value>", such as "R4712" or "!Stat!Scans!1234"; the link decides
// how the fields are delimited on the wire (see ihs_answers.h).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "vscanner/update_behaviour.h"

namespace zentup::vscanner {

enum class IhsDataSet { Information, Health, Statistics };

// One device: the scanner itself or a device attached to it.
struct DeviceFields {
  // The identity fields, sent first in Information when not empty.
  std::string modelNumber;       // "M"
  std::string firmwareRevision;  // "R"
  std::string applicationId;     // "A"
  std::string configurationId;   // "C"
  std::string serialNumber;      // "S"
  // Further fields, in the order they are sent.
  std::vector<std::string> information;
  std::vector<std::string> health;
  std::vector<std::string> statistics;
};

// Attached devices are addressed by one digit.
inline constexpr std::size_t kMaxAttachedDevices = 9;
// What the scanner announces when asked for its version over the ServicePort.
inline constexpr std::uint32_t kDefaultServicePortBufferSize = 65536;

struct ScannerBehaviour {
  DeviceFields device;
  std::vector<DeviceFields> attached;  // device index n is attached[n - 1]
  std::uint32_t servicePortBufferSize = kDefaultServicePortBufferSize;
  // How many version queries, and separately how many resets, are answered with SYN (busy)
  // before the scanner answers them.
  int synCount = 0;
  // Every answer goes out this long after its request.
  std::chrono::milliseconds answerDelay{0};
  // Never answers Information, Health, Statistics or the version query (resets and the
  // enable command are still acknowledged).
  bool silent = false;
  // How it takes firmware.
  UpdateBehaviour update;
};

// The fields of a data set of device `deviceIndex` (0: the scanner itself), in order. The
// scanner's Information carries "h" with the number of attached devices after the identity
// fields. Empty for an index without a device.
std::vector<std::string> fieldsOf(const ScannerBehaviour& scanner, IhsDataSet dataSet, int deviceIndex);

// Whether a device answers to that index.
bool hasDevice(const ScannerBehaviour& scanner, int deviceIndex);

// An error text for a field or identity value that holds a control character (which would
// break the delimiting), empty when every text of the scanner is fine.
std::string checkFieldTexts(const ScannerBehaviour& scanner);

}  // namespace zentup::vscanner
