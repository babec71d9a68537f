// The run's cancel: which waits it ends in which phase, and that it wakes them.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "channel/chunk_queue.h"
#include "channel/run_cancel.h"

namespace zentup {
namespace {

using namespace std::chrono_literals;

// One row per phase, giving what a cancel requested in that phase ends: waits, the transfer, or
// any further sending.
struct PhaseCase {
  RunPhase phase;
  bool endsWaits;
  bool stopsTransfer;
  bool sendsNothingMore;
};

class CancelInPhase : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(CancelInPhase, DecidesWhatTheCancelEnds) {
  const PhaseCase& expected = GetParam();
  RunCancel cancel;
  cancel.enter(expected.phase);
  // Whatever the phase, all three answers stay false until request is called.
  EXPECT_FALSE(cancel.endsWaits() || cancel.stopsTransfer() || cancel.sendsNothingMore()) << "nothing before a cancel";
  cancel.request(2);
  EXPECT_EQ(cancel.endsWaits(), expected.endsWaits);
  EXPECT_EQ(cancel.stopsTransfer(), expected.stopsTransfer);
  EXPECT_EQ(cancel.sendsNothingMore(), expected.sendsNothingMore);
  EXPECT_EQ(cancel.reason(), 2);
}

// Preparing ends only waits; Transferring stops the transfer but lets waits run on; Closing ends
// none of the three; Closed ends waits and sends nothing more.
INSTANTIATE_TEST_SUITE_P(Phases, CancelInPhase,
                         ::testing::Values(PhaseCase{RunPhase::Preparing, true, false, false},
                                           PhaseCase{RunPhase::Transferring, false, true, false},
                                           PhaseCase{RunPhase::Closing, false, false, false},
                                           PhaseCase{RunPhase::Closed, true, false, true}));

// Entering an earlier phase is ignored, so Closing stays after enter(Transferring). Only the first
// request keeps its reason: 15, not the later 2.
TEST(RunCancel, PhasesOnlyMoveOnAndTheFirstRequestCounts) {
  RunCancel cancel;
  cancel.enter(RunPhase::Closing);
  cancel.enter(RunPhase::Transferring);
  EXPECT_EQ(cancel.phase(), RunPhase::Closing);
  cancel.request(15);
  cancel.request(2);
  EXPECT_EQ(cancel.reason(), 15);
}

// A cancel before beginTransfer makes it return false and leaves the phase at Preparing. A cancel
// after the transfer began leaves beginTransfer true and the phase at Transferring.
TEST(RunCancel, TransferDoesNotBeginAfterACancel) {
  RunCancel before;
  before.request(2);
  EXPECT_FALSE(before.beginTransfer());
  EXPECT_EQ(before.phase(), RunPhase::Preparing);

  RunCancel during;
  EXPECT_TRUE(during.beginTransfer());
  during.request(2);
  EXPECT_TRUE(during.beginTransfer()) << "a transfer under way goes on to its own check";
  EXPECT_EQ(during.phase(), RunPhase::Transferring);
}

// The registered waker calls queue.wakeOwner, so the request made after 50 ms breaks the queue's
// one-hour wait. sleepFor then returns false at once, since the cancel already stands in
// Preparing.
TEST(RunCancel, RequestFromAnotherThreadCutsASleepAndWakesTheRegisteredWaits) {
  RunCancel cancel;
  ChunkQueue queue;
  RunCancel::Waker waker = cancel.addWaker([&queue] { queue.wakeOwner(); });
  std::thread requester([&] {
    std::this_thread::sleep_for(50ms);
    cancel.request(2);
  });
  EXPECT_FALSE(queue.waitForChunk(ChunkQueue::Clock::now() + 1h, &cancel)) << "the wait ends without a chunk";
  EXPECT_FALSE(cancel.sleepFor(1h));
  requester.join();
}

// In Transferring a cancel does not end waits: sleepFor runs its full 1 ms and returns true, and
// waitForChunk still returns the queued chunk.
TEST(RunCancel, SleepAndWaitsGoOnWhileTheTransferRuns) {
  RunCancel cancel;
  cancel.enter(RunPhase::Transferring);
  cancel.request(2);
  EXPECT_TRUE(cancel.sleepFor(1ms));
  ChunkQueue queue;
  queue.push(Bytes{0x06});
  EXPECT_TRUE(queue.waitForChunk(ChunkQueue::Clock::now() + 1s, &cancel));
}

// Both the first Waker and the one it was moved into are gone at the end of the block. The request
// therefore calls only the kept waker, so calls ends at 10, not 11.
TEST(RunCancel, WakerThatWentIsNotCalled) {
  RunCancel cancel;
  int calls = 0;
  {
    RunCancel::Waker waker = cancel.addWaker([&calls] { ++calls; });
    RunCancel::Waker moved = std::move(waker);
  }
  RunCancel::Waker kept = cancel.addWaker([&calls] { calls += 10; });
  cancel.request(2);
  EXPECT_EQ(calls, 10);
}

}  // namespace
}  // namespace zentup
