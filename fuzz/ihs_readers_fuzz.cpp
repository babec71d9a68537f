// An IHS answer as it arrives, chunk by chunk, on each link kind: the kind's reader collects
// it from a stream whose link has a fake in place of its port, and the collected answer is
// parsed with the shipped tables. The first bytes choose the kind, the device index and the
// data set; then each chunk is a length byte and that many bytes.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <memory>

#include "config/property_store.h"
#include "stream_fuzz_support.h"
#include "ihs/frame_parser.h"
#include "logging/process_logs.h"
#include "logging/profiler.h"
#include "support/fake_channel.h"
#include "channel/device_stream.h"
#include "protocol/stream_settings_reading.h"

namespace zentup {
namespace {

using fuzz::check;

// Pauses at full length, an IHS wait of 1 ms: silence ends an answer at once, and an
// answer may go on arriving for 10 ms.
constexpr int kTimeoutMs = 1;

void loadProperties() { fuzz::loadPropertiesOnce(R"({"suspend_ms": 0})"); }

const std::array<ParserTable, kDataSetCount>& shippedTables() {
  static const auto tables = [] {
    std::array<ParserTable, kDataSetCount> loaded;
    const fuzz::QuietStandardStreams quiet;
    check(loadParserTables(ZENTUP_FUZZ_CONFIGURATION_DIR "/prf_parser.json", loaded).empty());
    return loaded;
  }();
  return tables;
}

std::unique_ptr<Device> deviceOf(int choice) {
  SingleCableParameters cable;
  cable.prefix = 0x02;
  cable.suffix = 0x0D;
  switch (choice) {
    case 0: return std::make_unique<SerialDevice>(SerialParameters{});
    case 1: return std::make_unique<UsbComDevice>();
    case 2: return std::make_unique<SingleCableDevice>(cable);
    case 3: return std::make_unique<SingleCableComDevice>(cable);
    case 4: return std::make_unique<UsbOemDevice>(0x4B00, true);
    default: return std::make_unique<ServicePortDevice>(ServicePortParameters{});
  }
}

// One open stream per kind for the whole run: its reader starts once, and each input's
// write drops what the previous input left queued.
struct OpenStream {
  explicit OpenStream(int choice) : device(deviceOf(choice)) {
    connection = test::connectionWithFake(*device, readStreamSettings(propertyStore()), fake);
    check(connection->link() != nullptr);
    stream = &connection->stream();
    check(stream->ScannerEndpointOpen().empty());
  }
  std::unique_ptr<Device> device;
  test::FakeChannel* fake = nullptr;
  std::unique_ptr<Connection> connection;
  DeviceStream* stream = nullptr;
};

OpenStream& streamOf(int choice) {
  static std::array<std::unique_ptr<OpenStream>, 6> streams;
  auto& stream = streams[static_cast<std::size_t>(choice)];
  if (!stream) stream = std::make_unique<OpenStream>(choice);
  return *stream;
}

}  // namespace
}  // namespace zentup

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zentup;
  loadProperties();
  FuzzedDataProvider input(data, size);
  OpenStream& open = streamOf(input.ConsumeIntegralInRange(0, 5));
  const int deviceIndex = input.ConsumeIntegralInRange(0, 9);
  const int dataSet = input.ConsumeIntegralInRange(0, kDataSetCount - 1);
  test::FakeChannel::Answer chunks;
  while (input.remaining_bytes() > 0) {
    chunks.push_back(input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegral<std::uint8_t>()));
  }
  open.fake->script({std::move(chunks)});

  const Link& link = *open.connection->link();
  const Bytes request = link.ihsRequest(deviceIndex, dataSet);
  check(open.stream->BytesWrite(request) == static_cast<int>(request.size()));
  Bytes answer;
  const IhsAnswerEnd end = link.readIhsAnswer(*open.stream, kTimeoutMs, deviceIndex, answer);
  if (end == IhsAnswerEnd::Overlong) check(answer.empty() || answer.size() <= 64 * 1024 + 64);
  QueryData query;
  query.parserTables = shippedTables();
  (void)parseResponse(query, dataSet, answer, link.ihsFieldDelimiters(deviceIndex));
  return 0;
}
