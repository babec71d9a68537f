// ServicePort packets as they arrive, and the frames and packets the program builds around
// commands and data. A built packet must read back as complete and valid with the command
// and data as its payload; a single-cable frame must carry the command body and data
// between its affixes.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "fuzz_support.h"
#include "protocol/link_framing.h"

namespace {

using zentup::fuzz::check;

void readReceivedPacket(const zentup::Bytes& packet) {
  const bool complete = zentup::servicePortPacketComplete(packet);
  const bool valid = zentup::servicePortPacketValid(packet);
  const zentup::Bytes payload = zentup::servicePortPayload(packet);
  check(complete || !valid);
  check(valid || payload.empty());
  check(payload.empty() || payload.size() + 6 == packet.size());
}

void buildPacket(const zentup::Bytes& command, const zentup::Bytes& data) {
  const zentup::Bytes packet = zentup::ServicePortPacket(command, data);
  check(zentup::servicePortPacketValid(packet));
  zentup::Bytes expected = command;
  expected.insert(expected.end(), data.begin(), data.end());
  check(zentup::servicePortPayload(packet) == expected);
}

void buildFrame(FuzzedDataProvider& input, const zentup::Bytes& data) {
  zentup::SingleCableParameters parameters;
  parameters.prefix = input.ConsumeIntegral<std::uint8_t>();
  parameters.suffix = input.ConsumeIntegral<std::uint8_t>();
  parameters.blockCheck = input.ConsumeBool();
  const int command = input.ConsumeIntegralInRange(0, 11);
  const int deviceIndex = input.ConsumeIntegralInRange(0, 9);
  const zentup::Bytes frame = zentup::SingleCableFrame(command, parameters, deviceIndex, data);
  const zentup::Bytes* body = zentup::SingleCableCommandTable::instance().body(command);
  if (body == nullptr) {
    check(frame.empty());
    return;
  }
  const std::size_t size = 2 + body->size() + data.size() + 1 + (parameters.blockCheck ? 1 : 0);
  check(frame.size() == size);
  check(frame[0] == parameters.prefix && frame[1] == 0x33);
  check(frame[2 + body->size() + data.size()] == parameters.suffix);
  // The reused buffer gives the same frame.
  zentup::Bytes reused(input.ConsumeIntegralInRange<std::size_t>(0, 64), 0xEE);
  zentup::buildSingleCableFrame(reused, command, parameters, deviceIndex, data);
  check(reused == frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0:
      readReceivedPacket(input.ConsumeRemainingBytes<std::uint8_t>());
      break;
    case 1: {
      const zentup::Bytes command = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 8));
      buildPacket(command, input.ConsumeRemainingBytes<std::uint8_t>());
      break;
    }
    default: {
      const zentup::Bytes frameData = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 256));
      buildFrame(input, frameData);
      break;
    }
  }
  return 0;
}
