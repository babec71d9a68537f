// The POSIX serial port on a pseudo-terminal whose other side plays the scanner: a unit that
// finds the port hung up (the other side closed, as an unplugged USB port goes) says so at
// once, while a silent port that is still there stays silence.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/serial_port.h"
#include "platform/wake_up.h"
#include "unit/channel/channel_test_support.h"

namespace zentup::platform {
namespace {

using test::PtyPeer;

// Long enough that a unit that ends on it did not see the hang-up.
constexpr int kLongWaitMs = 120000;

class PortOnAPty : public ::testing::TestWithParam<ReadTiming> {
 protected:
  void SetUp() override {
    const SerialOpenResult opened = port_.open(peer_.portPath(), SerialLine{}, GetParam());
    ASSERT_EQ(opened.status, SerialOpenStatus::Opened) << "error " << opened.errorCode;
  }
  SerialReadResult readUnit(int timeoutMs) { return port_.readUnit(buffer_, sizeof buffer_, stop_, timeoutMs); }

  PtyPeer peer_;
  SerialPort port_;
  WakeUp stop_;
  std::uint8_t buffer_[kSerialReadUnit] = {};
};

TEST_P(PortOnAPty, ASilentPortIsSilenceAndAHungUpOneIsGone) {
  const SerialReadResult silent = readUnit(50);
  EXPECT_EQ(silent.status, SerialReadStatus::Read);
  EXPECT_EQ(silent.count, 0u);

  peer_.send({0x06});
  const SerialReadResult answer = readUnit(kLongWaitMs);
  EXPECT_EQ(answer.status, SerialReadStatus::Read);
  EXPECT_EQ(answer.count, 1u);

  peer_.closeMaster();
  // Each unit after the hang-up ends at once, however long it would wait.
  for (int unit = 0; unit < 2; ++unit) {
    const SerialReadResult gone = readUnit(kLongWaitMs);
    EXPECT_EQ(gone.status, SerialReadStatus::Gone) << "unit " << unit;
    EXPECT_EQ(gone.count, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Timings, PortOnAPty,
                         ::testing::Values(ReadTiming::FirstByteThenWaiting, ReadTiming::GatherUntilFull),
                         [](const auto& info) {
                           return info.param == ReadTiming::GatherUntilFull ? std::string("Gathering")
                                                                            : std::string("FirstByteThenWaiting");
                         });

}  // namespace
}  // namespace zentup::platform
