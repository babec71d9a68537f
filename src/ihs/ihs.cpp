/*
 * Builds the IHS object's connection and runs a single request-and-answer exchange for one data
 * set. The stream settings come from the property store, with the query's cancel and claim put
 * over them. ihs() clears the data set, writes the link's request, reads until the link reports
 * the answer's end, and parses the bytes into data_.
 */
#include "ihs/ihs.h"

#include "config/config_folder.h"
#include "config/property_store.h"
#include "ihs/frame_parser.h"
#include "ihs/identity.h"
#include "logging/process_logs.h"
#include "logging/profiler.h"
#include "protocol/stream_settings_reading.h"

namespace zentup {

namespace {

StreamSettings queryStreamSettings(const QuerySettings& query, PropertyStore& store) {
  StreamSettings settings = readStreamSettings(store);
  settings.cancel = query.cancel;
  settings.claim = query.claim;
  return settings;
}

}  // namespace

// Members start in declaration order: connection_ reads the settings parameter before settings_
// moves it, and timeoutMs_ reads store_, which is bound earlier; the timeout defaults to 5000 ms.
IHS::IHS(Device& device, QuerySettings settings, PropertyStore& store)
    : connection_(device, queryStreamSettings(settings, store)),
      settings_(std::move(settings)),
      store_(store),
      deviceName_(device.name()),
      timeoutMs_(getNumberQuiet(store_, "ihs_timeout", 5000)) {}

IHS::IHS(Device& device, QuerySettings settings, PropertyStore& store, std::unique_ptr<Link> link,
         std::unique_ptr<ByteChannel> channel)
    : connection_(device, queryStreamSettings(settings, store), std::move(link), std::move(channel)),
      settings_(std::move(settings)),
      store_(store),
      deviceName_(device.name()),
      timeoutMs_(getNumberQuiet(store_, "ihs_timeout", 5000)) {}

IHS::~IHS() { connection_.stream().close(); }

void IHS::DataClear(int dataSet) {
  data_.rawData[dataSet].clear();
  data_.results[dataSet].clear();
}

Outcome IHS::PRFDataInit() {
  std::string failure = loadParserTables(configFilePath(ConfigFileId::PrfParser), data_.parserTables);
  if (failure.empty()) return {};
  return Outcome::queryFailed(std::move(failure));
}

const SoftwareIdMap& IHS::softwareIds() const {
  // Without a table from the settings, lookups run against one static empty map.
  static const SoftwareIdMap none;
  return settings_.softwareIds != nullptr ? *settings_.softwareIds : none;
}

std::string IHS::FieldGet(const std::string& key) const { return fieldGet(data_, key); }

std::string IHS::FieldNameGet(const std::string& key) const { return fieldNameGet(data_, key); }

IhsAnswerEnd IHS::readAnswer(int deviceIndex, Bytes& target) {
  return connection_.link()->readIhsAnswer(connection_.stream(), timeoutMs_, deviceIndex, target);
}

Outcome IHS::ihs(int dataSet, int deviceIndex) {
  const ProfiledScope timing("IHS::ihs");
  if (dataSet < 0 || dataSet > 2) return Outcome::queryFailed("Error!");
  DataClear(dataSet);
  const Link* link = connection_.link();
  DeviceStream& stream = connection_.stream();
  // A missing link and a write of zero bytes fail alike, before any answer is read.
  if (link == nullptr || stream.BytesWrite(link->ihsRequest(deviceIndex, dataSet)) == 0) {
    return Outcome::queryFailed("Unable to write to device.");
  }
  // The stream is unsuspended only for the read and is suspended again before the answer is
  // judged.
  stream.Suspend(false);
  const IhsAnswerEnd end = readAnswer(deviceIndex, data_.rawData[dataSet]);
  stream.Suspend(true);
  if (end == IhsAnswerEnd::Overlong) return Outcome::queryFailed(kPoorlyFormattedData);
  // The answer is judged in this order: overlong, then empty, then the parser's own failure text.
  if (data_.rawData[dataSet].empty()) return Outcome::queryFailed("No response from device.");
  std::string failure = parseResponse(data_, dataSet, data_.rawData[dataSet], link->ihsFieldDelimiters(deviceIndex));
  if (failure.empty()) return {};
  return Outcome::queryFailed(std::move(failure));
}

}  // namespace zentup
