#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "config/property_store.h"
#include "channel/device_stream.h"
#include "channel_test_support.h"
#include "protocol/stream_settings_reading.h"
#include "channel/serial_channel.h"

namespace zentup {
namespace {

using namespace std::chrono_literals;
using test::PtyPeer;
using test::ChannelTest;

class ReaderSuspension : public ChannelTest {
 protected:
  std::unique_ptr<DeviceStream> openStream() {
    device_.setPath(peer_.portPath());
    auto stream = std::make_unique<DeviceStream>(device_, readStreamSettings(propertyStore()),
                                                 std::make_unique<SerialChannel>(platform::ReadTiming::FirstByteThenWaiting));
    EXPECT_EQ(stream->ScannerEndpointOpen(), "");
    EXPECT_EQ(stream->BytesWrite({0x52}), 1);
    EXPECT_EQ(peer_.receive(1, 1s), Bytes{0x52});
    return stream;
  }

  PtyPeer peer_;
  SerialDevice device_{test::serialLine(9600)};
};

TEST_F(ReaderSuspension, ASuspendedReaderReadsNothingUntilWoken) {
  auto stream = openStream();
  stream->Suspend(true);
  std::this_thread::sleep_for(50ms);  // a read unit under way ends first
  peer_.send({0x41});
  Bytes buffer;
  EXPECT_EQ(stream->BytesRead(150, buffer), 0);
  stream->Suspend(false);
  EXPECT_EQ(stream->BytesRead(1000, buffer), 1);
}

TEST_F(ReaderSuspension, SuspendMsBelowOneDisablesSuspend) {
  useProperties(R"({"suspend_ms": 0, "dev": {"time_scale_percent": 1, "threading_debug": true}})");
  auto stream = openStream();
  stream->Suspend(true);
  std::this_thread::sleep_for(50ms);
  peer_.send({0x41});
  Bytes buffer;
  EXPECT_EQ(stream->BytesRead(1000, buffer), 1);
  EXPECT_TRUE(trafficLinesWith("Suspend(").empty());
}

// A suspended reader sleeps until it is resumed: it traces its sleep once, however long it
// sleeps, and wakes no more often than that.
TEST_F(ReaderSuspension, ThreadingDebugTracesOneSleepUntilResumed) {
  useProperties(R"({"dev": {"time_scale_percent": 1, "threading_debug": true}})");
  auto stream = openStream();
  stream->Suspend(true);
  // Until the sleep is traced, however long a busy machine takes; a read that does not look
  // writes out what the reader traced.
  const std::string sleep = "suspending read_thread() until resumed";
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  Bytes none;
  while (trafficLinesWith(sleep).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    stream->BytesRead(0, none);
  }
  std::this_thread::sleep_for(100ms);  // a reader that woke every suspend_ms would trace again
  stream->BytesRead(0, none);
  stream->Suspend(false);
  stream->close();
  const auto lines = trafficLines();
  std::vector<std::string> traced;
  for (const std::string& line : lines) {
    if (line.find("Suspend") != std::string::npos || line.find("read_thread") != std::string::npos) {
      traced.push_back(line.size() > 13 ? line.substr(13) : line);
      EXPECT_TRUE(test::isStampedLine(line, traced.back())) << line;
    }
  }
  std::vector<std::string> markers;
  for (const std::string& text : traced) {
    if (text != sleep) markers.push_back(text);
  }
  EXPECT_EQ(markers, (std::vector<std::string>{"Enter Suspend(1)", "Exit Suspend()",
                                               "Enter Suspend(0)", "Exit Suspend()"}));
  EXPECT_EQ(std::count(traced.begin(), traced.end(), sleep), 1);
  EXPECT_EQ(traced.front(), "Enter Suspend(1)");
}

TEST_F(ReaderSuspension, TheReaderIsJoinedWhenTheStreamCloses) {
  auto stream = openStream();
  EXPECT_TRUE(stream->readerRunning());
  stream->close();
  EXPECT_FALSE(stream->readerRunning());
  stream.reset();
  peer_.send({0x41});  // nothing reads the released port any more
}

}  // namespace
}  // namespace zentup
