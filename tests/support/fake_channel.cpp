/*
 * A scripted ByteChannel with no device behind it. Each write records its bytes and pushes the
 * chunks of the next queued answer onto the stream's received queue, while the reader only blocks
 * until it is asked to exit. The helpers pair the fake with the device kind's real link and hand
 * back a raw pointer to the fake, which the channel's owner keeps alive.
 */
#include "support/fake_channel.h"

#include <chrono>

namespace zentup::test {

Outcome FakeChannel::open(Device& /*device*/, Endpoint /*endpoint*/, const StreamSettings& /*settings*/) {
  if (!openFailure_.succeeded()) return openFailure_;
  open_ = true;
  return {};
}

int FakeChannel::writeBytes(const Bytes& bytes, StreamShared& shared) {
  // A failing write returns 0, records nothing and leaves the scripted answers untouched for later
  // writes.
  if (writesFail_) return 0;
  written_.push_back(bytes);
  if (!answers_.empty()) {
    for (Bytes& chunk : answers_.front()) {
      // Empty chunks are skipped, so an answer made of one empty chunk queues nothing but is still
      // used up.
      if (!chunk.empty()) shared.received.push(std::move(chunk));
    }
    answers_.pop_front();
  }
  return static_cast<int>(bytes.size());
}

void FakeChannel::readUnit(Bytes& /*buffer*/, platform::WakeUp& /*wakeUp*/, StreamShared& shared) {
  // The answers are queued by the writes; the reader only waits to be stopped.
  shared.signals.exitRequestedWithin(std::chrono::hours(1));
}

FakeConnectionParts partsWithFake(Device& device, FakeChannel*& fake) {
  fake = nullptr;
  FakeConnectionParts parts;
  parts.link = makeLink(device);
  if (!parts.link) return parts;
  auto channel = std::make_unique<FakeChannel>();
  fake = channel.get();
  parts.channel = std::move(channel);
  return parts;
}

std::unique_ptr<Connection> connectionWithFake(Device& device, const StreamSettings& settings, FakeChannel*& fake) {
  FakeConnectionParts parts = partsWithFake(device, fake);
  return std::make_unique<Connection>(device, settings, std::move(parts.link), std::move(parts.channel));
}

}  // namespace zentup::test
