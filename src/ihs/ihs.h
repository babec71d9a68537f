#pragma once
// The Information, Health and Statistics (IHS) conversation with one device: the requests
// for every data set and link kind, the readers that collect an answer, and the complete
// queries that parse the answers, add the identity fields and write the report. An IHS
// object lives for one device and one phase of the run; every query opens the scanner
// endpoint at its start and closes it before it returns. Used from the owner's thread only.

#include <cstdint>
#include <mutex>
#include <string>

#include "config/lookups.h"
#include "ihs/ihs_types.h"
#include "platform/bytes.h"
#include "transport/device_stream.h"

namespace zentup {

// What a query needs from the run: the -F/-r selection for the model lookup of the
// identity fields, whether the device may be published (off with -Xnowmi), and whether a
// .json report goes beside each .PRF ("JsonReport").
struct QuerySettings {
  ModelSelection selection;
  bool publishWmi = true;
  bool jsonReport = true;
};

class IHS : public DeviceStream {
 public:
  IHS(Device& device, QuerySettings settings);
  ~IHS() override;

  // The whole query of the device itself: Information, Health and Statistics, the identity
  // fields, the report. Empty text on success.
  std::string IHSQuery();
  // The same for attached devices 1..count, one report each.
  std::string AttachedIHSQuery(int count);
  // The ServicePort variant: the version (and buffer size), then Information only. "SYN"
  // when the device is not ready.
  std::string VersionQuery();
  // Asks the device to reset. "SYN" when the device is not ready.
  std::string DeviceReset();

  // One request of a data set for the device (index 0) or an attached device, its answer
  // and its parsing.
  std::string ihs(int dataSet, int deviceIndex);
  // One query of the device itself, logging a failure; true on success.
  bool query(int dataSet);
  // Reloads the parser tables from prf_parser.json.
  std::string PRFDataInit();

  Bytes RequestBuild(int deviceIndex, int dataSet) const;
  Bytes ResetRequestBuild() const;
  void DataClear(int dataSet);

  // How a reader's answer ended: its end marker came, the device fell silent for a whole
  // time-out, or it kept sending beyond what an answer may be (more than 64 KiB, or still
  // arriving ten time-outs after its first chunk), which leaves the target empty.
  enum class AnswerEnd { Complete, Silence, Overlong };

  // The readers: one answer of the link into `target` (see the .cpp for the framing).
  AnswerEnd SerialBytesRead(Bytes& target);
  AnswerEnd SCBytesRead(Bytes& target);
  AnswerEnd UsbBytesRead(Bytes& target);

  std::string FieldGet(const std::string& key) const;
  std::string FieldNameGet(const std::string& key) const;

  const QueryData& data() const { return data_; }
  std::uint16_t usbVendorId() const { return usbVendorId_; }
  std::uint16_t usbProductId() const { return usbProductId_; }
  int timeoutMs() const { return timeoutMs_; }

 private:
  AnswerEnd readAnswer(int deviceIndex, Bytes& target);
  bool isSingleCable() const;
  void switchProfilerOn();
  // The common start of the two queries: profiler on and entered, endpoint open, parser
  // tables loaded. Empty text on success; otherwise the stream is closed again.
  std::string openForQuery(const char* operation);
  void takeUsbIdentity();
  void printReport(const std::string& name, bool wmiEligible);
  std::string servicePortReply(const Bytes& command, Bytes& reply);
  void learnBufferSize(const Bytes& reply);

  QuerySettings settings_;
  std::string deviceName_;
  std::uint16_t usbVendorId_ = 0;
  std::uint16_t usbProductId_ = 0;
  QueryData data_;
  std::mutex readMutex_;
  int timeoutMs_ = 5000;
};

}  // namespace zentup
