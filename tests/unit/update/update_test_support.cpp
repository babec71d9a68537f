/*
 * Supplies the shared fixtures and helpers of the update tests. UpdateTest writes a properties
 * JSON into its log folder and loads it into the property store, and TearDown loads an empty
 * object so the next test starts from nothing. The payload helper builds numbered S-records. The
 * device helpers map a DeviceKind to a device, a scanner configuration and the exact bytes one
 * record send and the reset put on the wire. The waiting helpers poll the scanner's recording
 * until the reset has arrived, for at most ten seconds.
 */
#include "unit/update/update_test_support.h"

#include <algorithm>
#include <chrono>
#include <regex>

#include "config/property_store.h"
#include "support/child_tests.h"
#include "protocol/link_framing.h"
#include "unit/update/payload_samples.h"
#include "protocol/usb_oem_commands.h"

namespace zentup::test {

void UpdateTest::SetUp() {
  ASSERT_TRUE(logs_.opened());
  useProperties("");
}

// Loads an empty object so the properties of one test do not carry over to the next.
void UpdateTest::TearDown() {
  const std::string path = logs_.folder().file("empty.json");
  writeFile(path, "{}");
  propertyStore().load(path);
}

void UsbOemUpdateTest::SetUp() {
  if (!hidInterposerActive()) {
    if (preloadRequired()) FAIL() << "started by UsbOemUnderInterposer, but not under the interposer";
    GTEST_SKIP() << "needs the HID interposer (see UsbOemUnderInterposer)";
  }
  UpdateTest::SetUp();
  scanner_ = std::make_unique<UsbOemScanner>(scannerFor(KindUsbOem));
  ASSERT_EQ(scanner_->startOnHidSocket(), "");
}

void UsbOemUpdateTest::TearDown() {
  // The scanner is destroyed before the base fixture resets the properties.
  scanner_.reset();
  UpdateTest::TearDown();
}

void UpdateTest::useProperties(const std::string& rootMembers, const std::string& devMembers) {
  rootMembers_ = rootMembers;
  devMembers_ = devMembers;
  // The virtual scanner's USB-OEM interfaces carry the vendor id 5E7A.
  const bool ownTimeout = rootMembers.find("\"HDLTimeout\"") != std::string::npos;
  std::string json = ownTimeout ? "{" : R"({"HDLTimeout": 1000, )";
  json += R"("ScannerVendorId": "5E7A", "dev": {"time_scale_percent": )";
  json += std::to_string(timeScalePercent_);
  if (!devMembers.empty()) json += ", " + devMembers;
  json += "}";
  // Root members come after the "dev" object, so they may hold their own "HDLTimeout" and any
  // other root keys.
  if (!rootMembers.empty()) json += ", " + rootMembers;
  json += "}";
  const std::string path = logs_.folder().file("properties.json");
  writeFile(path, json);
  ASSERT_TRUE(propertyStore().load(path)) << json;
}

void UpdateTest::useTimeScale(int percent) {
  // Reuses the last root and dev members, so only the scale changes, and later useProperties calls
  // keep the new scale.
  timeScalePercent_ = percent;
  useProperties(rootMembers_, devMembers_);
}

std::string UpdateTest::writePayload(const std::string& name, const std::string& content) const {
  const std::string path = logs_.folder().file(name);
  writeFile(path, content);
  return path;
}

std::vector<std::string> UpdateTest::trafficTexts() const {
  std::vector<std::string> texts;
  for (const std::string& line : logs_.trafficLines()) texts.push_back(withoutTimeStamp(line));
  return texts;
}

std::vector<std::string> UpdateTest::trafficTextsWith(const std::string& part) const {
  std::vector<std::string> found;
  for (const std::string& text : trafficTexts()) {
    if (text.find(part) != std::string::npos) found.push_back(text);
  }
  return found;
}

std::string withoutTimeStamp(const std::string& line) {
  // The stamp "HH:MM:SS:mmm " is 2+1+2+1+2+1+3+1 = 13 characters, so substr(13) removes exactly
  // it.
  static const std::regex stamp(R"(^\d\d:\d\d:\d\d:\d\d\d )");
  return std::regex_search(line, stamp) ? line.substr(13) : line;
}

::testing::AssertionResult appearInOrder(const std::vector<std::string>& lines,
                                         const std::vector<std::string>& expected) {
  // Each search starts just past the previous match, so repeated expected lines need as many
  // separate occurrences, as in the cancel case's four pairs.
  auto next = lines.begin();
  for (const std::string& text : expected) {
    next = std::find(next, lines.end(), text);
    if (next == lines.end()) {
      std::string all;
      for (const std::string& line : lines) all += "\n  " + line;
      return ::testing::AssertionFailure() << "missing (in order): \"" << text << "\" in" << all;
    }
    ++next;
  }
  return ::testing::AssertionSuccess();
}

SRecordPayload sRecordPayload(int count) {
  SRecordPayload payload;
  for (int i = 0; i < count; ++i) {
    // Unique records: the first address digits hold the record's number.
    std::string record = sRecord(4 + i % 7);
    // The record number in four hex digits, high byte first, written over characters 4 to 7 so
    // that no two records are equal.
    const std::string number = twoHexDigits(i >> 8) + twoHexDigits(i);
    record.replace(4, number.size(), number);
    // The file uses CR LF line ends, while each kept record ends in CR only.
    payload.text += record + "\r\n";
    payload.records.push_back(bytesOf(record + "\r"));
  }
  return payload;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes joined(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

SingleCableParameters singleCableLine() {
  SingleCableParameters line;
  line.prefix = 0x02;
  line.suffix = 0x03;
  line.blockCheck = true;
  return line;
}

std::unique_ptr<Device> serialKindDevice(DeviceKind kind, const std::string& port) {
  std::unique_ptr<Device> device;
  switch (kind) {
    case KindSerial: device = std::make_unique<SerialDevice>(SerialParameters{}); break;
    case KindUsbCom: device = std::make_unique<UsbComDevice>(); break;
    case KindSingleCable: device = std::make_unique<SingleCableDevice>(singleCableLine()); break;
    case KindSingleCableCom: device = std::make_unique<SingleCableComDevice>(singleCableLine()); break;
    case KindServicePort: {
      ServicePortParameters line;
      // Copies only the single-cable part into the service-port parameters; their other members
      // keep their defaults.
      static_cast<SingleCableParameters&>(line) = singleCableLine();
      device = std::make_unique<ServicePortDevice>(line);
      break;
    }
    // Returns before setPath so that no method is called on a null device.
    case KindUsbOem: ADD_FAILURE() << "not a serial kind"; return nullptr;
  }
  device->setPath(port);
  return device;
}

// Single-cable kinds wrap the record in a frame built with 0 as its third argument, USB-OEM
// prepends its header, and the other kinds send the record bytes unchanged.
Bytes recordFrame(Device& device, const Bytes& record) {
  switch (device.kind()) {
    case KindSingleCable:
    case KindSingleCableCom: return SingleCableFrame(ScRecord, device, 0, record);
    case KindUsbOem: return joined({usbOemRecordHeader(), record});
    default: return record;
  }
}

Bytes recordProtocolResetBytes(Device& device) {
  switch (device.kind()) {
    case KindSingleCable:
    case KindSingleCableCom: return SingleCableFrame(ScReset, device, 0);
    case KindUsbOem: return usbOemHardResetCommand();
    default: return {0x52};
  }
}

vscanner::ScannerConfig scannerFor(DeviceKind kind) {
  using vscanner::LinkKind;
  vscanner::ScannerConfig config;
  switch (kind) {
    case KindSerial: config.kind = LinkKind::Rs232; break;
    case KindUsbCom: config.kind = LinkKind::UsbCom; break;
    case KindSingleCable: config.kind = LinkKind::SingleCable; break;
    case KindSingleCableCom: config.kind = LinkKind::SingleCableCom; break;
    case KindServicePort: config.kind = LinkKind::ServicePort; break;
    case KindUsbOem: config.kind = LinkKind::UsbOem; break;
  }
  // Single-cable framing is set for every kind and matches singleCableLine(), so the scanner
  // decodes the frames the device builds.
  config.serial.prefix = 0x02;
  config.serial.suffix = 0x03;
  config.serial.blockCheck = true;
  return config;
}

Bytes receivedOn(const vscanner::VirtualScanner& scanner, const std::string& link) {
  const vscanner::Recording recording = scanner.recording();
  const vscanner::LinkRecording* found = recording.link(link);
  // Yields empty bytes when nothing has arrived on the link yet.
  return found != nullptr ? found->received : Bytes{};
}

namespace {

constexpr std::chrono::seconds kArrivalPatience{10};

bool endsWith(const Bytes& bytes, const Bytes& end) {
  // Compares from the back, so only the tail of `bytes` has to equal `end`.
  return bytes.size() >= end.size() && std::equal(end.rbegin(), end.rend(), bytes.rbegin());
}

}  // namespace

Bytes receivedThroughReset(const vscanner::VirtualScanner& scanner, Device& device) {
  const Bytes reset = recordProtocolResetBytes(device);
  const std::string link = scanner.devicePath();
  // The wait's result is not checked: once the patience runs out, the bytes received so far are
  // returned and the caller's comparison shows what is missing.
  scanner.waitUntil(
      [&](const vscanner::Recording& recording) {
        const vscanner::LinkRecording* found = recording.link(link);
        return found != nullptr && endsWith(found->received, reset);
      },
      kArrivalPatience);
  return receivedOn(scanner, link);
}

bool awaitLastRequest(const vscanner::VirtualScanner& scanner, const std::string& link,
                      const Bytes& reset) {
  return scanner.waitUntil(
      [&](const vscanner::Recording& recording) {
        const vscanner::LinkRecording* found = recording.link(link);
        // Looks at the last whole request the scanner recorded, not at the tail of the raw byte
        // stream as receivedThroughReset does.
        return found != nullptr && !found->requests.empty() && found->requests.back().bytes == reset;
      },
      kArrivalPatience);
}

}  // namespace zentup::test
