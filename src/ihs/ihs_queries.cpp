// The complete queries of the IHS object: the device itself, its attached devices, the
// ServicePort variant and the reset. Each opens the scanner endpoint through an
// OpenScanner, which closes the stream when the query ends, whichever way it ends.

#include <algorithm>

#include "config/property_store.h"
#include "ihs/frame_parser.h"
#include "ihs/identity.h"
#include "ihs/ihs.h"
#include "protocol/protocol_bytes.h"
#include "logging/process_logs.h"
#include "logging/profiler.h"
#include "reports/json_report.h"
#include "reports/stat_logger.h"
#include "protocol/link_framing.h"

namespace zentup {

namespace {

const char* const kFailedToOpen = "Failed to open endpoint.";
const char* const kNoResponse = "No response from device.";

const Bytes kVersionCommand = {0x01, 0x1B};
const Bytes kInformationCommand = {0x01, 0x1C};

// The packet byte offsets of the device's buffer size in a version reply.
constexpr std::size_t kBufferSizeOffset = 56;
// A version reply must hold at least this many bytes before the four big-endian bytes at
// kBufferSizeOffset are read.
constexpr std::size_t kVersionReplyMinimum = 62;
// Bytes stripped from the front of the Information reply before its fields are parsed.
constexpr std::size_t kPacketHeader = 5;

void logQueryError(const std::string& message) {
  trafficLog().line(LevelError) << "error: " << message;
}

Outcome queryFailed(const std::string& message) { return Outcome::queryFailed(message); }
Outcome notReady() { return Outcome::notReady(); }

// A scanner endpoint that did not open: the device held by another run or program keeps
// its own code (136), every other failure is the query's.
Outcome openingFailed(const Outcome& opened) {
  // 136 passes through unchanged, so the caller can tell a held device from any other open
  // failure, which becomes kFailedToOpen.
  if (opened.code() == kCodeDeviceBusy) return opened;
  return queryFailed(kFailedToOpen);
}

// Success for an empty text, otherwise a failed query with that text.
Outcome queryOutcome(const std::string& message) {
  if (message.empty()) return {};
  return queryFailed(message);
}

}  // namespace

// The scanner endpoint of one query: opened by open(), closed when the query's scope ends.
class IHS::OpenScanner {
 public:
  explicit OpenScanner(DeviceStream& stream) : stream_(stream) {}
  // Closing runs even when open() failed or was never called.
  ~OpenScanner() { stream_.close(); }
  OpenScanner(const OpenScanner&) = delete;
  OpenScanner& operator=(const OpenScanner&) = delete;

  Outcome open() { return stream_.openScannerEndpoint(); }

 private:
  DeviceStream& stream_;
};

// Profiling follows "dev.profiling", off when unset, and is handed the summary log's path.
void IHS::switchProfilerOn() {
  profiler().switchOn(getBoolQuiet(store_, "dev.profiling", false), summaryLog().path());
}

// Vendor and product ids stay 0 for a device without a USB identity.
void IHS::takeUsbIdentity() {
  if (const UsbIdentity* identity = device().usbIdentity()) {
    usbVendorId_ = identity->vendorId;
    usbProductId_ = identity->productId;
  }
}

void IHS::printReport(const std::string& name, bool wmiEligible) {
  StatLogger report(name, wmiEligible, settings_.publishWmi, store_);
  report.Print(data_);
  if (settings_.jsonReport) writeJsonReport(report, deviceName_, data_);
}

bool IHS::query(int dataSet) {
  const ProfiledScope timing("IHS::query");
  const Outcome result = ihs(dataSet, 0);
  if (!result.succeeded()) logQueryError(result.message());
  return result.succeeded();
}

Outcome IHS::openForQuery(OpenScanner& scanner) {
  Profiler& timing = profiler();
  timing.Mark("Call ScannerEndpointOpen()");
  // Parser tables are reloaded on every query, after the endpoint opens.
  if (const Outcome opened = scanner.open(); !opened.succeeded()) return openingFailed(opened);
  timing.Mark("Call PRFDataInit()");
  return PRFDataInit();
}

Outcome IHS::IHSQuery() {
  OpenScanner scanner(connection_.stream());
  switchProfilerOn();
  // Declared after the scanner: the query's time ends before the stream closes.
  const ProfiledScope queryTime("IHS::IHSQuery");
  if (Outcome opened = openForQuery(scanner); !opened.succeeded()) return opened;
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
  // The loop stops at the first data set that fails: query() logs the detail, and the step's own
  // text becomes the outcome. Identity fields, report and USB identity therefore appear only after
  // all three data sets succeed.
  for (int dataSet = 0; dataSet < kDataSetCount; ++dataSet) {
    trafficLog().info(steps[dataSet].request);
    timing.Mark(steps[dataSet].mark);
    if (!query(dataSet)) return queryFailed(steps[dataSet].failure);
  }
  timing.Mark("Call IHSDataInject()");
  IHSDataInject(data_, deviceName_, store_, softwareIds(), settings_.selection);
  timing.Mark("Generate PRF/WMI");
  printReport(deviceName_, true);
  timing.Mark("Call UsbParamsGet()");
  takeUsbIdentity();
  return {};
}

Outcome IHS::AttachedIHSQuery(int count) {
  OpenScanner scanner(connection_.stream());
  switchProfilerOn();
  const ProfiledScope queryTime("IHS::AttachedIHSQuery");
  if (Outcome opened = openForQuery(scanner); !opened.succeeded()) return opened;
  Profiler& timing = profiler();
  static const char* const requests[] = {"Requesting Attached Information", "Requesting Attached Health",
                                         "Requesting Attached Statistics"};
  // Each attached device, numbered from 1, gets all three data sets and a report with wmiEligible
  // false, named like "ScannerAttached2" for index 2 of a device named "Scanner". Failures are
  // only logged, so once the endpoint opens the query succeeds, and a count of zero or less writes
  // no report.
  for (int index = 1; index <= count; ++index) {
    for (int dataSet = 0; dataSet < kDataSetCount; ++dataSet) {
      trafficLog().info(requests[dataSet]);
      if (const Outcome result = ihs(dataSet, index); !result.succeeded()) logQueryError(result.message());
    }
    timing.Mark("Generate PRF/WMI");
    printReport(deviceName_ + "Attached" + std::to_string(index), false);
  }
  timing.Mark("Call UsbParamsGet()");
  takeUsbIdentity();
  return {};
}

// The reply buffer must come in empty, since any byte in it counts as an answer: the version query
// passes a new buffer, and the information query passes one that DataClear emptied.
bool IHS::servicePortReply(const Bytes& command, Bytes& reply) {
  connection_.stream().Suspend(false);
  // A reply that came counts, whatever the exchange made of it; the query reads it.
  (void)servicePortExchange(connection_.stream(), ServicePortPacket(command), timeoutMs_, reply);
  connection_.stream().Suspend(true);
  return !reply.empty();
}

void IHS::learnBufferSize(const Bytes& reply) {
  // A reply that fails the packet check or is too short is logged, and the device's buffer size is
  // left as it was.
  if (!servicePortPacketValid(reply) || reply.size() < kVersionReplyMinimum) {
    trafficLog() << "Error, unexpected response";
    trafficLog().endLine();
    return;
  }
  std::uint32_t deviceSize = 0;
  // Four bytes at offset 56 form a big-endian number: 00 03 0D 40 gives 200000.
  for (std::size_t i = 0; i < 4; ++i) deviceSize = (deviceSize << 8) | reply[kBufferSizeOffset + i];
  const auto limit = static_cast<std::uint32_t>(getNumber(store_, "ServicePortBufferSize", 200000));
  // The smaller of the device's size and "ServicePortBufferSize" (default 200000) is the one set.
  const std::uint32_t size = std::min(deviceSize, limit);
  trafficLog().info("Setting service port buffer size to: " + std::to_string(size));
  device().setServicePortBufferSize(static_cast<std::int32_t>(size));
}

Outcome IHS::VersionQuery() {
  OpenScanner scanner(connection_.stream());
  if (const Outcome opened = scanner.open(); !opened.succeeded()) return openingFailed(opened);
  trafficLog().info("Requesting Version Information");
  Bytes reply;
  if (!servicePortReply(kVersionCommand, reply)) return queryFailed(kNoResponse);
  // A SYN first byte means not ready and returns before the parser tables load; the reply is
  // non-empty here because servicePortReply returned true.
  if (reply.front() == kSyn) return notReady();
  learnBufferSize(reply);
  profiler().Mark("Call PRFDataInit()");
  if (Outcome loaded = PRFDataInit(); !loaded.succeeded()) return loaded;
  trafficLog().info("Requesting Version Information");
  DataClear(Information);
  Bytes& information = data_.rawData[Information];
  if (!servicePortReply(kInformationCommand, information)) return queryFailed(kNoResponse);
  // A reply of five bytes or fewer is parsed as it came.
  if (information.size() > kPacketHeader) {
    information.erase(information.begin(), information.begin() + kPacketHeader);
  }
  const std::string result =
      parseResponse(data_, Information, information, connection_.link()->ihsFieldDelimiters(0));
  profiler().Mark("Generate PRF/WMI");
  // The report is printed even when parsing failed; the parse result decides the outcome
  // afterwards.
  printReport(deviceName_, true);
  return queryOutcome(result);
}

Outcome IHS::DeviceReset() {
  OpenScanner scanner(connection_.stream());
  if (const Outcome opened = scanner.open(); !opened.succeeded()) return openingFailed(opened);
  trafficLog().info("Resetting Device");
  Bytes answer;
  // A failed askForReset counts as a failed write; an answer that came is then judged first for
  // being empty, then for a SYN first byte.
  if (!connection_.link()->askForReset(connection_.stream(), timeoutMs_, answer)) {
    return queryFailed("Unable to write to device.");
  }
  if (answer.empty()) return queryFailed(kNoResponse);
  if (answer.front() == kSyn) return notReady();
  return {};
}

}  // namespace zentup
