// The complete queries of the IHS object: the device itself, its attached devices, the
// ServicePort variant and the reset.

#include <algorithm>

#include "config/property_store.h"
#include "ihs/frame_parser.h"
#include "ihs/identity.h"
#include "ihs/ihs.h"
#include "logging/process_logs.h"
#include "logging/profiler.h"
#include "reports/stat_logger.h"
#include "transport/link_framing.h"

namespace zentup {

namespace {

constexpr std::uint8_t kSyn = 0x16;
const char* const kFailedToOpen = "Failed to open endpoint.";
const char* const kNoResponse = "No response from device.";

const Bytes kVersionCommand = {0x01, 0x1B};
const Bytes kInformationCommand = {0x01, 0x1C};
const Bytes kResetCommand = {0x00, 0x1A};

// The packet byte offsets of the device's buffer size in a version reply.
constexpr std::size_t kBufferSizeOffset = 56;
constexpr std::size_t kVersionReplyMinimum = 62;
constexpr std::size_t kPacketHeader = 5;

void logQueryError(const std::string& message) {
  trafficLog().line(LevelError) << "error: " << message;
}

}  // namespace

void IHS::switchProfilerOn() {
  profiler().switchOn(getBoolQuiet(propertyStore(), "dev.profiling", false), summaryLog().path());
}

void IHS::takeUsbIdentity() {
  if (const UsbIdentity* identity = device().usbIdentity()) {
    usbVendorId_ = identity->vendorId;
    usbProductId_ = identity->productId;
  }
}

void IHS::printReport(const std::string& name, bool wmiEligible) {
  StatLogger report(name, wmiEligible, settings_.publishWmi);
  report.Print(data_);
}

bool IHS::query(int dataSet) {
  profiler().Enter("IHS::query");
  const std::string message = ihs(dataSet, 0);
  if (!message.empty()) logQueryError(message);
  profiler().Exit("IHS::query");
  return message.empty();
}

std::string IHS::openForQuery(const char* operation) {
  switchProfilerOn();
  Profiler& timing = profiler();
  timing.Enter(operation);
  timing.Mark("Call ScannerEndpointOpen()");
  if (!ScannerEndpointOpen().empty()) {
    close();
    return kFailedToOpen;
  }
  timing.Mark("Call PRFDataInit()");
  std::string message = PRFDataInit();
  if (!message.empty()) close();
  return message;
}

std::string IHS::IHSQuery() {
  if (std::string message = openForQuery("IHS::IHSQuery"); !message.empty()) return message;
  Profiler& timing = profiler();
  struct Step {
    const char* request;
    const char* mark;
    const char* failure;
  };
  static const Step steps[] = {
      {"Requesting Information", "Do Information Query", "Failed to query Information."},
      {"Requesting Health", "Do Health Query", "Failed to query Health"},
      {"Requesting Statistics", "Do Statistics Query", "Failed to query Statistics"},
  };
  for (int dataSet = 0; dataSet < kDataSetCount; ++dataSet) {
    trafficLog().info(steps[dataSet].request);
    timing.Mark(steps[dataSet].mark);
    if (!query(dataSet)) {
      close();
      return steps[dataSet].failure;
    }
  }
  timing.Mark("Call IHSDataInject()");
  try {
    IHSDataInject(data_, deviceName_, settings_.selection);
  } catch (...) {
    close();
    throw;
  }
  timing.Mark("Generate PRF/WMI");
  printReport(deviceName_, true);
  timing.Mark("Call UsbParamsGet()");
  takeUsbIdentity();
  timing.Exit("IHS::IHSQuery");
  close();
  return {};
}

std::string IHS::AttachedIHSQuery(int count) {
  if (std::string message = openForQuery("IHS::AttachedIHSQuery"); !message.empty()) return message;
  Profiler& timing = profiler();
  static const char* const requests[] = {"Requesting Attached Information", "Requesting Attached Health",
                                         "Requesting Attached Statistics"};
  for (int index = 1; index <= count; ++index) {
    for (int dataSet = 0; dataSet < kDataSetCount; ++dataSet) {
      trafficLog().info(requests[dataSet]);
      if (std::string message = ihs(dataSet, index); !message.empty()) logQueryError(message);
    }
    timing.Mark("Generate PRF/WMI");
    printReport(deviceName_ + "Attached" + std::to_string(index), false);
  }
  timing.Mark("Call UsbParamsGet()");
  takeUsbIdentity();
  timing.Exit("IHS::AttachedIHSQuery");
  close();
  return {};
}

std::string IHS::servicePortReply(const Bytes& command, Bytes& reply) {
  Suspend(false);
  const Outcome outcome = servicePortExchange(*this, ServicePortPacket(command), timeoutMs_, reply);
  Suspend(true);
  if (reply.empty()) return kNoResponse;
  if (!outcome.succeeded()) return outcome.message;
  return {};
}

void IHS::learnBufferSize(const Bytes& reply) {
  if (!servicePortPacketValid(reply) || reply.size() < kVersionReplyMinimum) {
    trafficLog() << "Error, unexpected response";
    trafficLog().endLine();
    return;
  }
  std::uint32_t deviceSize = 0;
  for (std::size_t i = 0; i < 4; ++i) deviceSize = (deviceSize << 8) | reply[kBufferSizeOffset + i];
  const auto limit = static_cast<std::uint32_t>(getNumber(propertyStore(), "ServicePortBufferSize", 200000));
  const std::uint32_t size = std::min(deviceSize, limit);
  trafficLog().info("Setting service port buffer size to: " + std::to_string(size));
  device().setServicePortBufferSize(static_cast<std::int32_t>(size));
}

std::string IHS::VersionQuery() {
  if (!ScannerEndpointOpen().empty()) {
    close();
    return kFailedToOpen;
  }
  trafficLog().info("Requesting Version Information");
  Bytes reply;
  if (servicePortReply(kVersionCommand, reply) == kNoResponse) {
    close();
    return kNoResponse;
  }
  if (reply.front() == kSyn) {
    close();
    return "SYN";
  }
  learnBufferSize(reply);
  profiler().Mark("Call PRFDataInit()");
  if (std::string message = PRFDataInit(); !message.empty()) {
    close();
    return message;
  }
  trafficLog().info("Requesting Version Information");
  DataClear(Information);
  Bytes& information = data_.rawData[Information];
  if (servicePortReply(kInformationCommand, information) == kNoResponse) {
    close();
    return kNoResponse;
  }
  if (information.size() > kPacketHeader) {
    information.erase(information.begin(), information.begin() + kPacketHeader);
  }
  const std::string result = parseResponse(data_, Information, information, device().kind(), 0);
  profiler().Mark("Generate PRF/WMI");
  printReport(deviceName_, true);
  close();
  return result;
}

std::string IHS::DeviceReset() {
  if (!ScannerEndpointOpen().empty()) {
    close();
    return kFailedToOpen;
  }
  trafficLog().info("Resetting Device");
  Bytes answer;
  if (device().kind() == KindServicePort) {
    servicePortReply(kResetCommand, answer);
  } else {
    if (BytesWrite(ResetRequestBuild()) == 0) {
      close();
      return "Unable to write to device.";
    }
    Suspend(false);
    readAnswer(0, answer);
    Suspend(true);
  }
  std::string result;
  if (answer.empty()) {
    result = kNoResponse;
  } else if (answer.front() == kSyn) {
    result = "SYN";
  }
  close();
  return result;
}

}  // namespace zentup
