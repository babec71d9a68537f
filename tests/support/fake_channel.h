#pragma once
// A channel without a device: every write is answered at once by the next scripted answer,
// whose chunks are queued as the reader would have queued them; the reader itself reads
// nothing. Beside a real kind's link it lets the kind's IHS reader, record answers and
// servicePortExchange run without a port, deterministically and quickly.

#include <deque>
#include <memory>
#include <vector>

#include "channel/byte_channel.h"
#include "protocol/connection.h"

namespace zentup::test {

class FakeChannel : public ByteChannel {
 public:
  // The answer to one write, in the chunks the reader would take.
  using Answer = std::vector<Bytes>;

  // Answers, in order, to the writes to come; a write after the last gets no answer.
  void script(std::deque<Answer> answers) { answers_ = std::move(answers); }
  // Opening fails with this outcome from now on.
  void failOpening(Outcome outcome) { openFailure_ = std::move(outcome); }
  // Writes fail (write nothing) from now on.
  void failWrites() { writesFail_ = true; }
  // What was written so far, one entry per write.
  const std::vector<Bytes>& written() const { return written_; }

  Outcome open(Device& device, Endpoint endpoint, const StreamSettings& settings) override;
  void release() override { open_ = false; }
  bool isOpen() const override { return open_; }
  int writeBytes(const Bytes& bytes, StreamShared& shared) override;
  // Waits, without reading, until the stream stops its reader.
  void readUnit(Bytes& buffer, platform::WakeUp& wakeUp, StreamShared& shared) override;

 private:
  std::deque<Answer> answers_;
  std::vector<Bytes> written_;
  Outcome openFailure_;
  bool writesFail_ = false;
  bool open_ = false;
};

// The link of the device's kind and a fake channel for it; `fake` is left pointing at the
// fake, which `channel` owns. Both null (and `fake` null) for a device of no valid kind.
struct FakeConnectionParts {
  std::unique_ptr<Link> link;
  std::unique_ptr<ByteChannel> channel;
};
FakeConnectionParts partsWithFake(Device& device, FakeChannel*& fake);

// A connection of the device's kind over a fake channel; `fake` as above.
std::unique_ptr<Connection> connectionWithFake(Device& device, const StreamSettings& settings, FakeChannel*& fake);

}  // namespace zentup::test
