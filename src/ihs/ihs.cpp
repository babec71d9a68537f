#include "ihs/ihs.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include "config/config_folder.h"
#include "config/property_store.h"
#include "config/time_scale.h"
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

// The chunks of one answer as a reader collects them. Each wait for a chunk is bounded by
// the time-out; the answer as a whole by its size and by the time since its first chunk
// (its span), so that a device sending without end cannot hold the reader.
class AnswerChunks {
 public:
  enum class Next { Chunk, Silence, Overlong };

  static constexpr std::size_t kLongestAnswer = 64 * 1024;
  static constexpr int kSpanInTimeouts = 10;

  AnswerChunks(DeviceStream& stream, int timeoutMs)
      : stream_(stream), timeoutMs_(timeoutMs), spanMs_(answerSpanMs(timeoutMs)) {}

  // Waits for the next chunk and appends it to `buffer`. Silence keeps its meaning: a whole
  // time-out without a chunk. An answer not complete when its span is over is cut short.
  Next read(Bytes& buffer) {
    if (started_ && Clock::now() >= deadline_) {
      trafficLog().error("IHS answer still arriving after " + std::to_string(spanMs_) + " ms.");
      return Next::Overlong;
    }
    const int count = stream_.BytesRead(timeoutMs_, buffer);
    if (count == 0) return Next::Silence;
    if (!started_) {
      started_ = true;
      deadline_ = Clock::now() + std::chrono::milliseconds(spanMs_);
    }
    received_ += static_cast<std::size_t>(count);
    if (received_ > kLongestAnswer) {
      trafficLog().error("IHS answer longer than " + std::to_string(kLongestAnswer) + " bytes.");
      return Next::Overlong;
    }
    return Next::Chunk;
  }

 private:
  using Clock = std::chrono::steady_clock;

  // Ten time-outs, scaled for tests, but never less than one.
  static int answerSpanMs(int timeoutMs) {
    const std::int64_t tenfold = static_cast<std::int64_t>(timeoutMs) * kSpanInTimeouts;
    const int limited = static_cast<int>(std::min<std::int64_t>(tenfold, std::numeric_limits<int>::max()));
    return std::max(timeoutMs, scaledMilliseconds(limited));
  }

  DeviceStream& stream_;
  const int timeoutMs_;
  const int spanMs_;
  bool started_ = false;
  Clock::time_point deadline_;
  std::size_t received_ = 0;
};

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

IHS::AnswerEnd IHS::readAnswer(int deviceIndex, Bytes& target) {
  if (isSingleCable()) return SCBytesRead(target);
  if (device().isSerialPortKind()) return SerialBytesRead(target);
  const AnswerEnd end = UsbBytesRead(target);
  // An attached device's answer starts with two bytes that are not part of it.
  if (deviceIndex > 0 && target.size() >= 2) target.erase(target.begin(), target.begin() + 2);
  return end;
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
  const AnswerEnd end = readAnswer(deviceIndex, data_.rawData[dataSet]);
  Suspend(true);
  std::string result = "No response from device.";
  if (end == AnswerEnd::Overlong) {
    result = kPoorlyFormattedData;
  } else if (!data_.rawData[dataSet].empty()) {
    result = parseResponse(data_, dataSet, data_.rawData[dataSet], device().kind(), deviceIndex);
  }
  profiler().Exit("IHS::ihs");
  return result;
}

IHS::AnswerEnd IHS::SerialBytesRead(Bytes& target) {
  profiler().Enter("IHS::SerialBytesRead");
  target.clear();
  AnswerEnd end = AnswerEnd::Silence;
  {
    std::lock_guard<std::mutex> lock(readMutex_);
    AnswerChunks chunks(*this, timeoutMs_);
    Bytes buffer;
    while (true) {
      const std::size_t before = buffer.size();
      const AnswerChunks::Next next = chunks.read(buffer);
      if (next == AnswerChunks::Next::Overlong) {
        end = AnswerEnd::Overlong;
        break;
      }
      if (next == AnswerChunks::Next::Silence) {
        trafficLog().error("IHS timeout exceeded.");
        break;
      }
      if (std::find(buffer.begin() + static_cast<std::ptrdiff_t>(before), buffer.end(),
                    kEndOfTransmission) != buffer.end()) {
        target = std::move(buffer);
        end = AnswerEnd::Complete;
        break;
      }
    }
  }
  profiler().Exit("IHS::SerialBytesRead");
  return end;
}

IHS::AnswerEnd IHS::SCBytesRead(Bytes& target) {
  profiler().Enter("IHS::SCBytesRead");
  target.clear();
  AnswerEnd end = AnswerEnd::Silence;
  {
    std::lock_guard<std::mutex> lock(readMutex_);
    const SingleCableParameters* framing = device().singleCableParameters();
    const std::uint8_t suffix = framing ? framing->suffix : 0;
    AnswerChunks chunks(*this, timeoutMs_);
    Bytes buffer;
    while (end == AnswerEnd::Silence) {
      const std::size_t before = buffer.size();
      const AnswerChunks::Next next = chunks.read(buffer);
      if (next == AnswerChunks::Next::Silence) break;
      if (next == AnswerChunks::Next::Overlong) {
        end = AnswerEnd::Overlong;
      } else if (std::find(buffer.begin() + static_cast<std::ptrdiff_t>(before), buffer.end(), suffix) !=
                 buffer.end()) {
        end = AnswerEnd::Complete;
      }
    }
    // The frame's prefix, "3" and status byte and its suffix are not part of the answer; an
    // answer of five bytes or fewer carries nothing.
    if (end != AnswerEnd::Overlong && buffer.size() > 5) target.assign(buffer.begin() + 3, buffer.end() - 1);
    if (end == AnswerEnd::Silence) trafficLog().error("IHS timeout exceeded.");
  }
  profiler().Exit("IHS::SCBytesRead");
  return end;
}

IHS::AnswerEnd IHS::UsbBytesRead(Bytes& target) {
  profiler().Enter("IHS::UsbBytesRead");
  target.clear();
  AnswerEnd end = AnswerEnd::Silence;
  {
    std::lock_guard<std::mutex> lock(readMutex_);
    AnswerChunks chunks(*this, timeoutMs_);
    Bytes buffer;
    while (true) {
      const AnswerChunks::Next next = chunks.read(buffer);
      if (next == AnswerChunks::Next::Overlong) {
        target.clear();
        end = AnswerEnd::Overlong;
        break;
      }
      if (next == AnswerChunks::Next::Silence) {
        trafficLog().error("IHS timeout exceeded.");
        break;
      }
      if (buffer.size() <= kUsbStatusHeader) continue;
      // Each report: a five-byte status header, then answer bytes; the header's last byte
      // is 0 in the last report of the answer.
      target.insert(target.end(), buffer.begin() + kUsbStatusHeader, buffer.end());
      if (buffer[kUsbStatusHeader - 1] == 0) {
        end = AnswerEnd::Complete;
        break;
      }
      buffer.clear();
    }
  }
  profiler().Exit("IHS::UsbBytesRead");
  return end;
}

}  // namespace zentup
