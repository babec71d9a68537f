// A ServicePort reply as it arrives, chunk by chunk: servicePortExchange collects it from a
// stream whose link has a fake in place of its port. The first bytes choose the command
// sent; then each chunk is a length byte and that many bytes. "ServicePortBufferSize" is
// 4096, so replies that announce more are within reach.

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>

#include "config/property_store.h"
#include "stream_fuzz_support.h"
#include "protocol/protocol_bytes.h"
#include "logging/process_logs.h"
#include "logging/profiler.h"
#include "support/fake_channel.h"
#include "channel/device_stream.h"
#include "protocol/link_framing.h"
#include "protocol/stream_settings_reading.h"

namespace zentup {
namespace {

using fuzz::check;

constexpr int kTimeoutMs = 1;

void loadProperties() { fuzz::loadPropertiesOnce(R"({"suspend_ms": 0, "ServicePortBufferSize": 4096})"); }

// One open stream for the whole run; each input's write drops what the last one left.
struct OpenStream {
  OpenStream() {
    connection = test::connectionWithFake(device, readStreamSettings(propertyStore()), fake);
    check(connection->link() != nullptr);
    stream = &connection->stream();
    check(stream->ScannerEndpointOpen().empty());
  }
  ServicePortDevice device{ServicePortParameters{}};
  test::FakeChannel* fake = nullptr;
  std::unique_ptr<Connection> connection;
  DeviceStream* stream = nullptr;
};

}  // namespace
}  // namespace zentup

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zentup;
  loadProperties();
  static OpenStream open;
  FuzzedDataProvider input(data, size);
  const Bytes command = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(1, 4));
  test::FakeChannel::Answer chunks;
  std::size_t sent = 0;
  while (input.remaining_bytes() > 0) {
    chunks.push_back(input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegral<std::uint8_t>()));
    sent += chunks.back().size();
  }
  open.fake->script({std::move(chunks)});

  Bytes response{0xEE};
  const Outcome outcome = servicePortExchange(*open.stream, ServicePortPacket(command), kTimeoutMs, response);
  check(outcome.succeeded() == !response.empty());
  check(outcome.succeeded() || outcome.code() == kCodeResponseEmpty);
  check(response.size() <= sent);
  // A reply packet is never taken beyond its length.
  if (response.size() >= 5 && response.front() == kServicePortReplyPacket) {
    std::uint64_t length = 0;
    for (std::size_t i = 1; i < 5; ++i) length = (length << 8) | response[i];
    check(response.size() <= length + 5);
  }
  return 0;
}
