/*
 * A scripted LinkIo that stands in for a link's port. Each write is logged the way a real write is
 * logged, and then the next answer's chunks are queued for the reader, which itself only waits to
 * be stopped. linkWithFake installs the fake with replaceIo and leaves the caller a raw pointer to
 * it, owned by the link.
 */
#include "support/fake_link_io.h"

#include <chrono>

namespace zentup::test {

Outcome FakeLinkIo::open(Device& /*device*/, Endpoint /*endpoint*/, const StreamSettings& /*settings*/) {
  if (!openFailure_.succeeded()) return openFailure_;
  open_ = true;
  return {};
}

int FakeLinkIo::write(const char* operation, const Bytes& bytes, bool truncateDump, StreamShared& shared) {
  if (!open_ || writesFail_) {
    // A closed link logs " no open device." and a failing one logs " failure."; in both cases
    // nothing is recorded, no answer is used and 0 is returned.
    logLinkFailure(operation, open_ ? " failure." : " no open device.");
    return 0;
  }
  // The answer is queued between closeGate and openGate, after stale chunks are dropped, so chunks
  // left from before this write are gone by the time the gate opens again.
  shared.signals.closeGate();
  shared.dropStaleChunks();
  written_.push_back(bytes);
  writeTrafficLine("Wrote(", static_cast<int>(bytes.size()), bytes, truncateDump);
  if (!answers_.empty()) {
    for (Bytes& chunk : answers_.front()) {
      if (!chunk.empty()) shared.received.push(std::move(chunk));
    }
    answers_.pop_front();
  }
  shared.signals.openGate();
  return static_cast<int>(bytes.size());
}

void FakeLinkIo::readUnit(Bytes& /*buffer*/, platform::WakeUp& /*wakeUp*/, StreamShared& shared) {
  // The answers are queued by the writes; the reader only waits to be stopped.
  shared.signals.exitRequestedWithin(std::chrono::hours(1));
}

std::unique_ptr<Link> linkWithFake(Device& device, FakeLinkIo*& fake) {
  fake = nullptr;
  std::unique_ptr<Link> link = makeLink(device);
  if (!link) return link;
  auto io = std::make_unique<FakeLinkIo>();
  fake = io.get();
  link->replaceIo(std::move(io));
  return link;
}

}  // namespace zentup::test
