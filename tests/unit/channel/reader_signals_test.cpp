/*
 * Tests ReaderSignals across two threads. The test thread blocks in waitForReadOrExit while a
 * second thread, after 20 ms, opens the gate, turns reading on or suspends the reader. The
 * returned Wake value then shows which of those calls ended the wait. After requestExit, every
 * wait ends at once with Exit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "channel/reader_signals.h"

namespace zentup {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// arm() leaves the signals running with the gate closed, so the wait blocks until the owner's
// openGate call returns Read. After requestExit the gate is still open, yet the wait returns Exit,
// so exit wins over a pending read.
TEST(ReaderSignals, TheGateWakesTheReaderAndExitWins) {
  ReaderSignals signals;
  signals.arm();
  EXPECT_TRUE(signals.running());
  EXPECT_FALSE(signals.gateOpen());
  std::thread owner([&signals] {
    std::this_thread::sleep_for(20ms);
    signals.openGate();
  });
  EXPECT_EQ(signals.waitForReadOrExit(), ReaderSignals::Wake::Read);
  owner.join();
  signals.requestExit();
  EXPECT_FALSE(signals.running());
  EXPECT_EQ(signals.waitForReadOrExit(), ReaderSignals::Wake::Exit);
  const auto start = Clock::now();
  // The exit was already requested, so this returns true without waiting; the 10 s bound shows it
  // did not sit out the 20 s.
  EXPECT_TRUE(signals.exitRequestedWithin(20s));
  EXPECT_LT(Clock::now() - start, 10s);  // ended by the request made before, not by the pause
}

TEST(ReaderSignals, AReaderThatDoesNotReadWaitsUntilToldToOrSuspended) {
  ReaderSignals signals;
  // Armed with false, an open gate alone leaves readWanted false; the wait returns Read only after
  // setReading(true).
  signals.arm(false);
  signals.openGate();
  EXPECT_FALSE(signals.readWanted());
  std::thread owner([&signals] {
    std::this_thread::sleep_for(20ms);
    signals.setReading(true);
  });
  EXPECT_EQ(signals.waitForReadOrExit(), ReaderSignals::Wake::Read);
  owner.join();
  // With the gate closed, reading is not wanted even though setReading is still true, so only
  // setSuspended ends the next wait.
  signals.closeGate();
  EXPECT_FALSE(signals.readWanted());
  std::thread suspender([&signals] {
    std::this_thread::sleep_for(20ms);
    signals.setSuspended(true);
  });
  EXPECT_EQ(signals.waitForReadOrExit(), ReaderSignals::Wake::Suspended);
  suspender.join();
  signals.requestExit();
  EXPECT_EQ(signals.waitForReadOrExit(), ReaderSignals::Wake::Exit);
}

}  // namespace
}  // namespace zentup
