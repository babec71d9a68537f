#pragma once
// The Information, Health and Statistics (IHS) conversation with one device: the complete
// queries that send the requests of the device's link, collect and parse the answers, add
// the identity fields and write the report. An IHS object lives for one device and one
// phase of the run and holds the stream to the device; every query opens the scanner
// endpoint at its start and the stream is closed when the query ends, whichever way it
// ends. Used from the owner's thread only.

#include <cstdint>
#include <string>

#include "config/lookups.h"
#include "config/property_store.h"
#include "config/software_id_map.h"
#include "fields/ihs_types.h"
#include "platform/bytes.h"
#include "protocol/connection.h"
#include "core/outcome.h"

namespace zentup {

// What a query needs from the run: the -F/-r selection for the model lookup of the
// identity fields, whether the device may be published (off with -Xnowmi), and whether a
// .json report goes beside each .PRF ("JsonReport").
struct QuerySettings {
  ModelSelection selection;
  // The run's model to software identifier table, for the identity fields; must outlive the
  // queries.
  const SoftwareIdMap* softwareIds = nullptr;
  bool publishWmi = true;
  bool jsonReport = true;
  // The run's cancel and the devices it holds, handed to the query's stream; none outside
  // a device run.
  RunCancel* cancel = nullptr;
  DeviceClaim* claim = nullptr;
};

class IHS {
 public:
  // `store` holds the run's settings ("ihs_timeout", "dev.profiling",
  // "ServicePortBufferSize", the models) and outlives the object.
  IHS(Device& device, QuerySettings settings, PropertyStore& store);
  // The same with a link and a channel of the caller's (a fake channel in tests).
  IHS(Device& device, QuerySettings settings, PropertyStore& store, std::unique_ptr<Link> link,
      std::unique_ptr<ByteChannel> channel);
  ~IHS();
  IHS(const IHS&) = delete;
  IHS& operator=(const IHS&) = delete;

  // The whole query of the device itself: Information, Health and Statistics, the identity
  // fields, the report. Success, or a failed query (Outcome::queryFailed) with the failure
  // text, or 136 when another run or program holds the device (the queries below likewise).
  Outcome IHSQuery();
  // The same for attached devices 1..count, one report each; a data set that fails is
  // logged and the query goes on.
  Outcome AttachedIHSQuery(int count);
  // The ServicePort variant: the version (and buffer size), then Information only.
  // Outcome::notReady ("SYN") when the device is not ready.
  Outcome VersionQuery();
  // Asks the device to reset. Outcome::notReady ("SYN") when the device is not ready.
  Outcome DeviceReset();

  // One request of a data set for the device (index 0) or an attached device, its answer
  // and its parsing; success, or a failed query with the failure text.
  Outcome ihs(int dataSet, int deviceIndex);
  // One query of the device itself, logging a failure; true on success.
  bool query(int dataSet);
  // Reloads the parser tables from prf_parser.json.
  Outcome PRFDataInit();
  void DataClear(int dataSet);

  std::string FieldGet(const std::string& key) const;
  std::string FieldNameGet(const std::string& key) const;

  const QueryData& data() const { return data_; }
  Device& device() const { return connection_.device(); }
  DeviceStream& stream() { return connection_.stream(); }
  // The link of the device's kind; null for a device of no valid kind.
  const Link* link() const { return connection_.link(); }
  std::uint16_t usbVendorId() const { return usbVendorId_; }
  std::uint16_t usbProductId() const { return usbProductId_; }
  int timeoutMs() const { return timeoutMs_; }

 private:
  class OpenScanner;

  IhsAnswerEnd readAnswer(int deviceIndex, Bytes& target);
  void switchProfilerOn();
  // The common start of the two queries: profiler on and entered, endpoint open, parser
  // tables loaded. A failed query, or 136 when another run or program holds the device.
  Outcome openForQuery(OpenScanner& scanner);
  void takeUsbIdentity();
  // The table the settings named, or an empty one.
  const SoftwareIdMap& softwareIds() const;
  void printReport(const std::string& name, bool wmiEligible);
  // The ServicePort's reply packet to a command; false when none came.
  bool servicePortReply(const Bytes& command, Bytes& reply);
  void learnBufferSize(const Bytes& reply);

  Connection connection_;
  QuerySettings settings_;
  PropertyStore& store_;
  std::string deviceName_;
  std::uint16_t usbVendorId_ = 0;
  std::uint16_t usbProductId_ = 0;
  QueryData data_;
  int timeoutMs_;
};

}  // namespace zentup
