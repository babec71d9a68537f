#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "config/property_store.h"
#include "logging/process_logs.h"
#include "platform/serial_port.h"
#include "channel/device_stream.h"
#include "channel_test_support.h"
#include "protocol/stream_settings_reading.h"
#include "protocol/connection.h"

namespace zentup {
namespace {

using namespace std::chrono_literals;
using test::PtyPeer;
using test::ChannelTest;

// Time for the peer's bytes to reach the reader's queue. A reader slower than that never
// fails a test; the test then only checks less.
constexpr auto kSettle = 100ms;

class SerialStream : public ChannelTest {
 protected:
  void open(Device& device) {
    device.setPath(peer_.portPath());
    connection_ = std::make_unique<Connection>(device, readStreamSettings(propertyStore()));
    stream_ = &connection_->stream();
    ASSERT_EQ(stream_->ScannerEndpointOpen(), "");
  }
  void openSerial() { open(serial_); }
  // The first write opens the read gate.
  void writeOnce() {
    ASSERT_EQ(stream_->BytesWrite({0x52}), 1);
    ASSERT_EQ(peer_.receive(1, 1s), Bytes{0x52});
  }
  void TearDown() override {
    connection_.reset();
    stream_ = nullptr;
    ChannelTest::TearDown();
  }

  PtyPeer peer_;
  SerialDevice serial_{test::serialLine(9600)};
  std::unique_ptr<Connection> connection_;
  DeviceStream* stream_ = nullptr;
};

TEST_F(SerialStream, BytesOfThePeerBeforeTheFirstWriteAreNotRead) {
  openSerial();
  peer_.send({0x68, 0x69});
  Bytes buffer;
  EXPECT_EQ(stream_->BytesRead(150, buffer), 0);
  EXPECT_TRUE(buffer.empty());
  writeOnce();
  EXPECT_EQ(stream_->BytesRead(1000, buffer), 2);
  EXPECT_EQ(buffer, (Bytes{0x68, 0x69}));
}

TEST_F(SerialStream, BytesReadTakesOneChunkAndAppendsIt) {
  openSerial();
  writeOnce();
  // Two bytes more than a read unit, in one piece: the reader queues two chunks, however late
  // it reads them.
  Bytes sent(platform::kSerialReadUnit + 2);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(0x41 + i);
  peer_.send(sent);
  std::this_thread::sleep_for(kSettle);  // both chunks queued (were they not, a fault could hide)
  Bytes buffer{0x01};
  EXPECT_EQ(stream_->BytesRead(5000, buffer), static_cast<int>(platform::kSerialReadUnit));
  Bytes expected{0x01};
  expected.insert(expected.end(), sent.begin(), sent.end() - 2);
  EXPECT_EQ(buffer, expected);
  EXPECT_EQ(stream_->BytesRead(5000, buffer), 2);
  expected.insert(expected.end(), sent.end() - 2, sent.end());
  EXPECT_EQ(buffer, expected);
}

TEST_F(SerialStream, ATimeOutOfZeroOrLessDoesNotLook) {
  openSerial();
  writeOnce();
  peer_.send({0x41});
  std::this_thread::sleep_for(kSettle);
  Bytes buffer;
  EXPECT_EQ(stream_->BytesRead(0, buffer), 0);
  EXPECT_EQ(stream_->BytesRead(-5, buffer), 0);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(stream_->BytesRead(5000, buffer), 1);
}

TEST_F(SerialStream, BytesReadGivesUpAtItsDeadline) {
  openSerial();
  writeOnce();
  Bytes buffer;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(stream_->BytesRead(150, buffer), 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 150ms);
  EXPECT_LT(elapsed, 10 * 150ms);  // gave up rather than waiting on
}

TEST_F(SerialStream, WaitingForSilenceCostsAlmostNoProcessorTime) {
  openSerial();
  writeOnce();
  timespec before{};
  timespec after{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
  Bytes buffer;
  EXPECT_EQ(stream_->BytesRead(300, buffer), 0);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
  const double usedMs = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
  EXPECT_LT(usedMs, 30.0);
}

TEST_F(SerialStream, AfterHaltWritesGoOutButNothingIsRead) {
  openSerial();
  writeOnce();
  stream_->halt();
  EXPECT_FALSE(stream_->readerRunning());
  EXPECT_EQ(stream_->BytesWrite({0x01, 0x02}), 2);
  EXPECT_EQ(peer_.receive(2, 1s), (Bytes{0x01, 0x02}));
  peer_.send({0x06});
  Bytes buffer;
  EXPECT_EQ(stream_->BytesRead(150, buffer), 0);
}

TEST_F(SerialStream, WritesAndChunksAreDumpedToTheTrafficLog) {
  openSerial();
  EXPECT_EQ(stream_->BytesWrite({0x1B, 0x05, 0x52}), 3);
  peer_.send({0x41, 0x42});
  Bytes buffer;
  ASSERT_EQ(stream_->BytesRead(1000, buffer), 2);
  const auto wrote = trafficLinesWith("Wrote(");
  ASSERT_EQ(wrote.size(), 1u);
  EXPECT_TRUE(test::isStampedLine(wrote[0], "Wrote(3): 1B 05 52")) << wrote[0];
  const auto read = trafficLinesWith("Read(");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(test::isStampedLine(read[0], "Read(2): 41 42")) << read[0];
}

TEST_F(SerialStream, OnlyServicePortDumpsAreCutAt256Bytes) {
  struct Case {
    const char* name;
    bool servicePort;
    std::size_t size;
    bool truncated;
  };
  const Case cases[] = {
      {"service port, 300 bytes", true, 300, true},
      {"service port, 256 bytes", true, 256, false},
      {"serial, 300 bytes", false, 300, false},
  };
  for (const Case& c : cases) {
    PtyPeer peer;
    ServicePortDevice servicePort(test::servicePortLine());
    SerialDevice serial(test::serialLine(9600));
    Device& device = c.servicePort ? static_cast<Device&>(servicePort) : serial;
    device.setPath(peer.portPath());
    Connection connection(device, readStreamSettings(propertyStore()));
    DeviceStream& stream = connection.stream();
    ASSERT_EQ(stream.ScannerEndpointOpen(), "");
    Bytes bytes(c.size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(logs_.reopenTraffic());
    ASSERT_EQ(stream.BytesWrite(bytes), static_cast<int>(c.size)) << c.name;
    const auto lines = trafficLinesWith("Wrote(");
    ASSERT_EQ(lines.size(), 1u) << c.name;
    const std::string count = "Wrote(" + std::to_string(c.size) + "):";
    const std::string expected =
        c.truncated ? count + "Truncated..." + test::hexPairs(Bytes(bytes.begin(), bytes.begin() + 256))
                    : count + test::hexPairs(bytes);
    EXPECT_TRUE(test::isStampedLine(lines[0], expected)) << c.name;
  }
}

TEST_F(SerialStream, AnEmptyWriteIsRefused) {
  openSerial();
  EXPECT_EQ(stream_->BytesWrite({}), 0);
  EXPECT_EQ(trafficLinesWith("DeviceStream::BytesWrite Empty vectors cannot be written.").size(), 1u);
  EXPECT_EQ(trafficLog().lastLineLevel(), LevelError);
}

TEST_F(SerialStream, WritingWithoutAnOpenDeviceNamesTheWriter) {
  ServicePortDevice servicePort(test::servicePortLine());
  UsbOemDevice usbOem(0x4B00, true);
  struct Case {
    Device& device;
    const char* line;
  };
  const Case cases[] = {
      {serial_, "DeviceStream::SerialBytesWrite no open device."},
      {servicePort, "DeviceStream::ServiceBytesWrite no open device."},
      {usbOem, "DeviceStream::UsbBytesWrite no open device."},
  };
  for (const Case& c : cases) {
    Connection connection(c.device, readStreamSettings(propertyStore()));
    DeviceStream& stream = connection.stream();
    EXPECT_EQ(stream.BytesWrite({0x52}), 0) << c.line;
    EXPECT_EQ(trafficLinesWith(c.line).size(), 1u) << c.line;
  }
}

TEST_F(SerialStream, AWriteThatCannotStartIsAFailure) {
  openSerial();
  peer_.closeMaster();
  EXPECT_EQ(stream_->BytesWrite({0x52}), 0);
  EXPECT_EQ(trafficLinesWith("DeviceStream::serial_write_windows error: 5").size(), 1u);
  EXPECT_EQ(trafficLinesWith("DeviceStream::SerialBytesWrite failure.").size(), 1u);
  EXPECT_TRUE(trafficLinesWith("Wrote(").empty());
}

TEST_F(SerialStream, ChunksLeftFromAnEarlierAnswerAreDroppedBeforeTheNextWrite) {
  openSerial();
  writeOnce();
  peer_.send({0x41, 0x42});  // came after its reader had given up
  std::this_thread::sleep_for(kSettle);
  ASSERT_EQ(stream_->BytesWrite({0x69}), 1);
  const auto dropped = trafficLinesWith("Dropped");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_TRUE(test::isStampedLine(dropped[0], "Dropped 2 stale bytes")) << dropped[0];
  Bytes buffer;
  EXPECT_EQ(stream_->BytesRead(150, buffer), 0);

  // An answer taken in full leaves nothing to drop, and nothing is said.
  peer_.send({0x43});
  ASSERT_EQ(stream_->BytesRead(1000, buffer), 1);
  ASSERT_EQ(stream_->BytesWrite({0x68}), 1);
  EXPECT_EQ(trafficLinesWith("Dropped").size(), 1u);
  EXPECT_EQ(buffer, Bytes{0x43});
}

// While the owner reads for itself (a record transfer) the stream behaves as with its
// reader: an answer is read in the same unit and dumped, a late one is dropped before the
// next write and said so, and the reader reads again afterwards.
TEST_F(SerialStream, OwnerReadingForItselfKeepsTheReadersBehaviour) {
  openSerial();
  writeOnce();
  Bytes buffer;
  {
    const DeviceStream::OwnerReads ownerReads(*stream_);
    peer_.send({0x06});
    ASSERT_EQ(stream_->BytesRead(1000, buffer), 1);
    EXPECT_EQ(buffer, Bytes{0x06});
    EXPECT_EQ(trafficLinesWith("Read(1): 06").size(), 1u);
    peer_.send({0x41, 0x42});  // came after the owner had given up
    std::this_thread::sleep_for(kSettle);
    ASSERT_EQ(stream_->BytesWrite({0x69}), 1);
    const auto dropped = trafficLinesWith("Dropped");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_TRUE(test::isStampedLine(dropped[0], "Dropped 2 stale bytes")) << dropped[0];
    EXPECT_EQ(stream_->BytesRead(150, buffer), 0);
  }
  peer_.send({0x43});
  buffer.clear();
  ASSERT_EQ(stream_->BytesRead(1000, buffer), 1) << "the reader reads again";
  EXPECT_EQ(buffer, Bytes{0x43});
}

// A port that hangs up (the pseudo-terminal's other side closed, as an unplugged USB port
// goes) ends the wait for an answer at once, whether the reader reads or the owner reads for
// itself (a record transfer): every read after it ends at once too, the traffic log says once
// that the device is gone, and a write fails.
TEST_F(SerialStream, AHangUpEndsTheWaitForAnAnswerAtOnce) {
  constexpr int kLongWaitMs = 120000;
  const std::string gone = "DeviceStream::BytesRead: the device is gone (hang-up); nothing more can be read.";
  for (const bool ownerReads : {false, true}) {
    SCOPED_TRACE(ownerReads ? "the owner reads" : "the reader reads");
    ASSERT_TRUE(logs_.reopenTraffic());
    PtyPeer peer;
    SerialDevice device(test::serialLine(9600));
    device.setPath(peer.portPath());
    Connection connection(device, readStreamSettings(propertyStore()));
    DeviceStream& stream = connection.stream();
    ASSERT_EQ(stream.ScannerEndpointOpen(), "");
    std::optional<DeviceStream::OwnerReads> owner;
    if (ownerReads) owner.emplace(stream);
    ASSERT_EQ(stream.BytesWrite({0x52}), 1);
    peer.send({0x06});
    Bytes buffer;
    ASSERT_EQ(stream.BytesRead(kLongWaitMs, buffer), 1);
    EXPECT_FALSE(stream.deviceGone());
    peer.closeMaster();
    EXPECT_EQ(stream.BytesRead(kLongWaitMs, buffer), 0);
    EXPECT_TRUE(stream.deviceGone());
    EXPECT_EQ(stream.BytesRead(kLongWaitMs, buffer), 0);
    EXPECT_EQ(stream.BytesWrite({0x52}), 0);
    EXPECT_EQ(buffer, Bytes{0x06});
    EXPECT_EQ(trafficLinesWith(gone).size(), 1u);
  }
}

TEST_F(SerialStream, SingleCableReadsGatherAWholeUnit) {
  SingleCableDevice singleCable(SingleCableParameters{});
  open(singleCable);
  writeOnce();
  Bytes forty(40, 0x30);
  peer_.send(forty);
  Bytes buffer;
  ASSERT_EQ(stream_->BytesRead(1000, buffer), 32);
  ASSERT_EQ(stream_->BytesRead(1000, buffer), 8);
}

}  // namespace
}  // namespace zentup
