#pragma once
// A link without a device: every write is answered at once by the next scripted answer,
// whose chunks are queued as the reader would have queued them; the reader itself reads
// nothing. Put into a real kind's link with Link::replaceIo, it lets the kind's IHS reader,
// record answers and servicePortExchange run without a port, deterministically and quickly.

#include <deque>
#include <vector>

#include "protocol/link.h"
#include "channel/link_io.h"

namespace zentup::test {

class FakeLinkIo : public LinkIo {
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
  int write(const char* operation, const Bytes& bytes, bool truncateDump, StreamShared& shared) override;
  // Waits, without reading, until the stream stops its reader.
  void readUnit(Bytes& buffer, platform::WakeUp& wakeUp, StreamShared& shared) override;

 private:
  std::deque<Answer> answers_;
  std::vector<Bytes> written_;
  Outcome openFailure_;
  bool writesFail_ = false;
  bool open_ = false;
};

// The link of the device's kind with a fake in place of its port; `fake` is left pointing at
// the fake, which the link owns. Null (and `fake` null) for a device of no valid kind.
std::unique_ptr<Link> linkWithFake(Device& device, FakeLinkIo*& fake);

}  // namespace zentup::test
