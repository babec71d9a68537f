// The serial channel on its own, against a pseudo-terminal: it moves bytes both ways and
// releases the port; the gate, the stale chunks and the dumps of a write are the stream's.

#include <gtest/gtest.h>

#include <chrono>

#include "channel/device_stream.h"
#include "channel/serial_channel.h"
#include "unit/channel/channel_test_support.h"

namespace zentup {
namespace {

using namespace std::chrono_literals;
using test::PtyPeer;
using test::ChannelTest;

Bytes text(const std::string& value) { return Bytes(value.begin(), value.end()); }

class SerialChannelOnAPty : public ChannelTest {
 protected:
  ChunkQueue received_;
  ReaderSignals signals_;
  StreamShared shared_{received_, signals_, {}};
  platform::WakeUp wakeUp_;
  PtyPeer peer_;
  SerialDevice device_{test::serialLine(9600)};
};

TEST_F(SerialChannelOnAPty, WritesReadsAUnitAndReleases) {
  device_.setPath(peer_.portPath());
  SerialChannel channel(platform::ReadTiming::FirstByteThenWaiting);
  ASSERT_TRUE(channel.open(device_, Endpoint::Scanner, StreamSettings{}).succeeded());
  EXPECT_TRUE(channel.isOpen());
  EXPECT_EQ(channel.writeBytes(text("i"), shared_), 1);
  EXPECT_EQ(peer_.receive(1, 1s), text("i"));
  peer_.send({0x06, 0x04});
  Bytes buffer;
  channel.readUnit(buffer, wakeUp_, shared_);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_.takeFront(), (Bytes{0x06, 0x04}));
  channel.release();
  EXPECT_FALSE(channel.isOpen());
}

// The stream's side of a write over the channel: the late answer dropped, the write dumped
// under the names it was given, the gate open again; nothing written once released.
TEST_F(SerialChannelOnAPty, StreamWritesThroughTheChannelUnderItsNames) {
  device_.setPath(peer_.portPath());
  DeviceStream stream(device_, StreamSettings{}, std::make_unique<SerialChannel>(platform::ReadTiming::FirstByteThenWaiting),
                      WriteNames{"Op", "Op", false});
  ASSERT_EQ(stream.ScannerEndpointOpen(), "");
  EXPECT_EQ(stream.BytesWrite(text("i")), 1);
  EXPECT_EQ(peer_.receive(1, 1s), text("i"));
  stream.close();
  EXPECT_EQ(stream.BytesWrite(text("i")), 0);
  EXPECT_EQ(trafficLinesWith("Wrote(1):").size(), 1u);
  EXPECT_EQ(trafficLinesWith("Op no open device.").size(), 1u);
}

TEST_F(SerialChannelOnAPty, AMissingPortIsNotOpened) {
  device_.setPath(folder().file("no-such-port"));
  SerialChannel channel(platform::ReadTiming::GatherUntilFull);
  const Outcome outcome = channel.open(device_, Endpoint::Flash, StreamSettings{});
  EXPECT_EQ(outcome.code(), kCodeOpenFailed);
  EXPECT_EQ(outcome.message().rfind("CreateFile error: ", 0), 0u) << outcome.message();
  EXPECT_FALSE(channel.isOpen());
}

}  // namespace
}  // namespace zentup
