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

std::string IHS::PRFDataInit() {
  return loadParserTables(configFilePath(ConfigFileId::PrfParser), data_.parserTables);
}

std::string IHS::FieldGet(const std::string& key) const { return fieldGet(data_, key); }

std::string IHS::FieldNameGet(const std::string& key) const { return fieldNameGet(data_, key); }

IhsAnswerEnd IHS::readAnswer(int deviceIndex, Bytes& target) {
  return connection_.link()->readIhsAnswer(connection_.stream(), timeoutMs_, deviceIndex, target);
}

std::string IHS::ihs(int dataSet, int deviceIndex) {
  profiler().Enter("IHS::ihs");
  if (dataSet < 0 || dataSet > 2) {
    profiler().Exit("IHS::ihs");
    return "Error!";
  }
  DataClear(dataSet);
  if (connection_.link() == nullptr) return "Unable to write to device.";
  const Link& link = *connection_.link();
  DeviceStream& stream = connection_.stream();
  if (stream.BytesWrite(link.ihsRequest(deviceIndex, dataSet)) == 0) return "Unable to write to device.";
  stream.Suspend(false);
  const IhsAnswerEnd end = readAnswer(deviceIndex, data_.rawData[dataSet]);
  stream.Suspend(true);
  std::string result = "No response from device.";
  if (end == IhsAnswerEnd::Overlong) {
    result = kPoorlyFormattedData;
  } else if (!data_.rawData[dataSet].empty()) {
    result = parseResponse(data_, dataSet, data_.rawData[dataSet], link.ihsFieldDelimiters(deviceIndex));
  }
  profiler().Exit("IHS::ihs");
  return result;
}

}  // namespace zentup
