// An IHS answer as a scanner sends it: split into fields and parsed against the shipped
// parser tables, then given the identity fields. The first bytes choose the data set, the
// link kind and the device index.

#include <fuzzer/FuzzedDataProvider.h>

#include "config/errors.h"
#include "fuzz_support.h"
#include "ihs/frame_parser.h"
#include "ihs/identity.h"

namespace zentup {
namespace {

const std::array<ParserTable, kDataSetCount>& shippedTables() {
  static const auto tables = [] {
    std::array<ParserTable, kDataSetCount> loaded;
    const fuzz::QuietStandardStreams quiet;
    if (!loadParserTables(ZENTUP_FUZZ_CONFIGURATION_DIR "/prf_parser.json", loaded).empty()) std::abort();
    return loaded;
  }();
  return tables;
}

constexpr DeviceKind kKinds[] = {KindSerial,   KindUsbCom,         KindSingleCable,
                                 KindUsbOem,   KindSingleCableCom, KindServicePort};

const ModelLookups kLookups{
    [](const std::string& modelNumber) { return modelNumber.empty() ? std::string() : "Demo"; },
    [](const std::string&) { return false; }};

}  // namespace
}  // namespace zentup

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zentup;
  FuzzedDataProvider input(data, size);
  const int dataSet = input.ConsumeIntegralInRange(-1, kDataSetCount);
  const DeviceKind kind = input.PickValueInArray(kKinds);
  const int deviceIndex = input.ConsumeIntegralInRange(0, 9);
  const std::vector<std::uint8_t> answer = input.ConsumeRemainingBytes<std::uint8_t>();

  QueryData query;
  query.parserTables = shippedTables();
  const std::string failure = parseResponse(query, dataSet, answer, fieldDelimitersFor(kind, deviceIndex));
  if (!failure.empty()) return 0;
  try {
    IHSDataInject(query, "Demo", kLookups);
  } catch (const ConversionError&) {
    // A malformed identifier ends the run with its message; nothing to check here.
  }
  (void)fieldGet(query, "R");
  (void)fieldNameGet(query, "R");
  return 0;
}
