#include "ihs/ihs.h"

#include <algorithm>

#include "config/config_folder.h"
#include "config/property_store.h"
#include "ihs/frame_parser.h"
#include "ihs/identity.h"
#include "logging/process_logs.h"
#include "logging/profiler.h"
#include "transport/link_framing.h"

namespace zentup {

namespace {

constexpr std::uint8_t kEndOfTransmission = 0x04;
constexpr std::size_t kUsbStatusHeader = 5;

// The request letter of a data set on the raw serial links: "i", "h", "s".
std::uint8_t serialLetter(int dataSet) {
  static const std::uint8_t letters[] = {0x69, 0x68, 0x73};
  return letters[dataSet];
}

std::uint8_t indexDigit(int deviceIndex) { return static_cast<std::uint8_t>('0' + deviceIndex); }

bool usesRawSerialRequests(DeviceKind kind) {
  return kind == KindSerial || kind == KindUsbCom || kind == KindServicePort;
}

}  // namespace

IHS::IHS(Device& device, QuerySettings settings)
    : DeviceStream(device), settings_(std::move(settings)), deviceName_(device.name()) {
  timeoutMs_ = getNumberQuiet(propertyStore(), "ihs_timeout", 5000);
}

IHS::~IHS() { close(); }

bool IHS::isSingleCable() const {
  const DeviceKind kind = device().kind();
  return kind == KindSingleCable || kind == KindSingleCableCom;
}

Bytes IHS::RequestBuild(int deviceIndex, int dataSet) const {
  const DeviceKind kind = device().kind();
  if (usesRawSerialRequests(kind)) {
    if (deviceIndex == 0) return {serialLetter(dataSet)};
    return {0x50, 0x02, serialLetter(dataSet), indexDigit(deviceIndex)};
  }
  if (isSingleCable()) {
    const int command = (deviceIndex == 0 ? ScInformation : ScAttachedInformation) + dataSet;
    return SingleCableFrame(command, device(), deviceIndex);
  }
  Bytes request(11, 0x00);
  request[0] = 0x30;
  if (deviceIndex == 0) {
    request[2] = static_cast<std::uint8_t>(dataSet + 1);
  } else {
    request[2] = 0x77;
    request[3] = indexDigit(deviceIndex);
    request[4] = static_cast<std::uint8_t>(dataSet + 1);
  }
  return request;
}

Bytes IHS::ResetRequestBuild() const {
  const DeviceKind kind = device().kind();
  if (usesRawSerialRequests(kind)) return {0x52};
  if (isSingleCable()) return SingleCableFrame(ScReset, device(), 0);
  Bytes request(11, 0x00);
  request[1] = 0x40;
  return request;
}

void IHS::DataClear(int dataSet) {
  data_.rawData[dataSet].clear();
  data_.results[dataSet].clear();
}

std::string IHS::PRFDataInit() {
  return loadParserTables(configFilePath(ConfigFileId::PrfParser), data_.parserTables);
}

std::string IHS::FieldGet(const std::string& key) const { return fieldGet(data_, key); }

std::string IHS::FieldNameGet(const std::string& key) const { return fieldNameGet(data_, key); }

void IHS::readAnswer(int deviceIndex, Bytes& target) {
  if (isSingleCable()) {
    SCBytesRead(target);
  } else if (device().isSerialPortKind()) {
    SerialBytesRead(target);
  } else {
    UsbBytesRead(target);
    // An attached device's answer starts with two bytes that are not part of it.
    if (deviceIndex > 0 && target.size() >= 2) target.erase(target.begin(), target.begin() + 2);
  }
}

std::string IHS::ihs(int dataSet, int deviceIndex) {
  profiler().Enter("IHS::ihs");
  if (dataSet < 0 || dataSet > 2) {
    profiler().Exit("IHS::ihs");
    return "Error!";
  }
  DataClear(dataSet);
  if (BytesWrite(RequestBuild(deviceIndex, dataSet)) == 0) return "Unable to write to device.";
  Suspend(false);
  readAnswer(deviceIndex, data_.rawData[dataSet]);
  Suspend(true);
  std::string result = "No response from device.";
  if (!data_.rawData[dataSet].empty()) {
    result = parseResponse(data_, dataSet, data_.rawData[dataSet], device().kind(), deviceIndex);
  }
  profiler().Exit("IHS::ihs");
  return result;
}

void IHS::SerialBytesRead(Bytes& target) {
  profiler().Enter("IHS::SerialBytesRead");
  target.clear();
  {
    std::lock_guard<std::mutex> lock(readMutex_);
    Bytes buffer;
    while (true) {
      const std::size_t before = buffer.size();
      if (BytesRead(timeoutMs_, buffer) == 0) {
        trafficLog().error("IHS timeout exceeded.");
        break;
      }
      if (std::find(buffer.begin() + static_cast<std::ptrdiff_t>(before), buffer.end(),
                    kEndOfTransmission) != buffer.end()) {
        target = std::move(buffer);
        break;
      }
    }
  }
  profiler().Exit("IHS::SerialBytesRead");
}

void IHS::SCBytesRead(Bytes& target) {
  profiler().Enter("IHS::SCBytesRead");
  target.clear();
  {
    std::lock_guard<std::mutex> lock(readMutex_);
    const SingleCableParameters* framing = device().singleCableParameters();
    const std::uint8_t suffix = framing ? framing->suffix : 0;
    Bytes buffer;
    bool suffixSeen = false;
    while (!suffixSeen) {
      const std::size_t before = buffer.size();
      if (BytesRead(timeoutMs_, buffer) == 0) break;
      suffixSeen = std::find(buffer.begin() + static_cast<std::ptrdiff_t>(before), buffer.end(),
                             suffix) != buffer.end();
    }
    // The frame's prefix, "3" and status byte and its suffix are not part of the answer; an
    // answer of five bytes or fewer carries nothing.
    if (buffer.size() > 5) target.assign(buffer.begin() + 3, buffer.end() - 1);
    if (!suffixSeen) trafficLog().error("IHS timeout exceeded.");
  }
  profiler().Exit("IHS::SCBytesRead");
}

void IHS::UsbBytesRead(Bytes& target) {
  profiler().Enter("IHS::UsbBytesRead");
  target.clear();
  {
    std::lock_guard<std::mutex> lock(readMutex_);
    Bytes buffer;
    while (true) {
      if (BytesRead(timeoutMs_, buffer) == 0) {
        trafficLog().error("IHS timeout exceeded.");
        break;
      }
      if (buffer.size() <= kUsbStatusHeader) continue;
      // Each report: a five-byte status header, then answer bytes; the header's last byte
      // is 0 in the last report of the answer.
      target.insert(target.end(), buffer.begin() + kUsbStatusHeader, buffer.end());
      if (buffer[kUsbStatusHeader - 1] == 0) break;
      buffer.clear();
    }
  }
  profiler().Exit("IHS::UsbBytesRead");
}

}  // namespace zentup
