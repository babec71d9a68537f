// The Windows serial port against a peer that sends every byte back: a pseudo-terminal that
// the test run maps as a COM port (scripts/test names it in ZENTUP_TEST_ECHO_PORT). Without
// one these tests are skipped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "config/property_store.h"
#include "devices/device.h"
#include "logging/process_logs.h"
#include "platform/serial_port.h"
#include "platform/wake_up.h"
#include "support/temp_folder.h"
#include "channel/device_stream.h"
#include "protocol/stream_settings_reading.h"
#include "protocol/connection.h"

namespace zentup::platform {
namespace {

std::string echoPortPath() {
  const char* port = std::getenv("ZENTUP_TEST_ECHO_PORT");
  return port == nullptr || *port == '\0' ? std::string() : "\\\\.\\" + std::string(port);
}

Bytes counting(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  return bytes;
}

class EchoPort : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = echoPortPath();
    if (path_.empty()) GTEST_SKIP() << "no echo port (ZENTUP_TEST_ECHO_PORT)";
  }

  void open(ReadTiming timing, const SerialLine& line = SerialLine{9600, 0, 0, 8}) {
    const SerialOpenResult opened = port_.open(path_, line, timing);
    ASSERT_EQ(opened.status, SerialOpenStatus::Opened) << "error " << opened.errorCode;
  }
  void send(const Bytes& bytes) {
    const SerialWriteResult written = port_.write(bytes.data(), bytes.size());
    ASSERT_EQ(written.status, SerialWriteStatus::Written) << "error " << written.errorCode;
    ASSERT_EQ(written.count, bytes.size());
  }
  // Read units until `count` bytes came (or a unit brought nothing twice in a row, which an
  // echo never does); the size of each unit is kept.
  Bytes collect(std::size_t count, std::vector<std::size_t>& units) {
    Bytes received;
    int empty = 0;
    while (received.size() < count && empty < 100) {
      std::uint8_t buffer[kSerialReadUnit];
      const SerialReadResult read = port_.readUnit(buffer, sizeof(buffer), stop_);
      EXPECT_EQ(read.status, SerialReadStatus::Read) << "error " << read.errorCode;
      const std::size_t got = read.count;
      if (got == 0) {
        ++empty;
        continue;
      }
      units.push_back(got);
      received.insert(received.end(), buffer, buffer + got);
    }
    return received;
  }

  std::string path_;
  SerialPort port_;
  WakeUp stop_;
};

TEST_F(EchoPort, BytesComeBackInUnitsOfAtMostThirtyTwo) {
  open(ReadTiming::FirstByteThenWaiting);
  for (const std::size_t size : {std::size_t{1}, std::size_t{5}, std::size_t{70}}) {
    const Bytes sent = counting(size);
    send(sent);
    std::vector<std::size_t> units;
    EXPECT_EQ(collect(size, units), sent) << size << " bytes";
    for (const std::size_t unit : units) EXPECT_LE(unit, kSerialReadUnit);
  }
}

// A single-cable unit waits until its buffer is full when the bytes are there to fill it.
TEST_F(EchoPort, GatheringUnitFillsItsBuffer) {
  open(ReadTiming::GatherUntilFull);
  const Bytes sent = counting(40);
  send(sent);
  std::vector<std::size_t> units;
  EXPECT_EQ(collect(sent.size(), units), sent);
  ASSERT_FALSE(units.empty());
  EXPECT_EQ(units.front(), kSerialReadUnit);
}

TEST_F(EchoPort, ServicePortLineOpens) {
  open(ReadTiming::FirstByteThenWaiting, SerialLine{9600, 1, 0, 7});
  send({0x53, 0x03});
  std::vector<std::size_t> units;
  EXPECT_EQ(collect(2, units), (Bytes{0x53, 0x03}));
}

// A read waiting for a byte that never comes ends when the reader is stopped.
TEST_F(EchoPort, StopEndsAWaitingRead) {
  open(ReadTiming::FirstByteThenWaiting);
  std::promise<std::size_t> result;
  std::thread reader([&] {
    std::uint8_t buffer[kSerialReadUnit];
    result.set_value(port_.readUnit(buffer, sizeof(buffer), stop_).count);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop_.signal();
  reader.join();
  EXPECT_EQ(result.get_future().get(), 0u);
  // Cleared, the wake-up lets the next read wait again and take the next bytes.
  stop_.clear();
  send({0x42});
  std::vector<std::size_t> units;
  EXPECT_EQ(collect(1, units), Bytes{0x42});
}

TEST(WindowsSerialPort, PortThatDoesNotExistFailsWithFileNotFound) {
  SerialPort port;
  const SerialOpenResult opened = port.open("\\\\.\\COM250", SerialLine{}, ReadTiming::FirstByteThenWaiting);
  EXPECT_EQ(opened.status, SerialOpenStatus::OpenFailed);
  EXPECT_EQ(opened.errorCode, 2);
  EXPECT_FALSE(port.isOpen());
}

// The whole stream over the COM port: the reader thread reads, the owner writes and takes
// chunks, and closing joins the reader.
class EchoStream : public EchoPort {
 protected:
  void SetUp() override {
    EchoPort::SetUp();
    if (IsSkipped()) return;
    useProperties(R"({"dev": {"time_scale_percent": 1}})");
    ASSERT_TRUE(trafficLog().open(folder_.file("traffic.txt")));
  }
  void TearDown() override {
    trafficLog().close();
    useProperties("{}");
  }
  void useProperties(const std::string& json) {
    test::writeFile(folder_.file("properties.json"), json);
    ASSERT_TRUE(propertyStore().load(folder_.file("properties.json")));
  }
  test::TempFolder folder_;
};

TEST_F(EchoStream, RequestAndAnswerThroughTheReaderThread) {
  SerialDevice device{SerialParameters{}};
  device.setPath(path_);
  Connection connection(device, readStreamSettings(propertyStore()));
  DeviceStream& stream = connection.stream();
  ASSERT_EQ(stream.ScannerEndpointOpen(), "");
  EXPECT_TRUE(stream.readerRunning());
  const Bytes request{0x1B, 0x05, 0x52};
  EXPECT_EQ(stream.BytesWrite(request), 3);
  Bytes answer;
  while (answer.size() < request.size() && stream.BytesRead(1000, answer) > 0) {
  }
  EXPECT_EQ(answer, request);
  stream.Suspend(true);
  stream.Suspend(false);
  EXPECT_EQ(stream.BytesWrite({0x07}), 1);
  answer.clear();
  EXPECT_EQ(stream.BytesRead(1000, answer), 1);
  EXPECT_EQ(answer, Bytes{0x07});
  stream.close();
  EXPECT_FALSE(stream.readerRunning());
}

}  // namespace
}  // namespace zentup::platform
