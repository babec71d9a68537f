// The links on their own: what each kind's link says, and a kind's link beside a fake channel,
// through which the IHS readers, the queries and servicePortExchange run without a device.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "config/property_store.h"
#include "ihs/ihs.h"
#include "logging/process_logs.h"
#include "logging/profiler.h"
#include "protocol/kind_links.h"
#include "protocol/record_answers.h"
#include "support/fake_channel.h"
#include "channel/device_stream.h"
#include "protocol/link_framing.h"
#include "unit/channel/channel_test_support.h"
#include "protocol/stream_settings_reading.h"

namespace zentup {
namespace {

using namespace std::chrono_literals;
using test::FakeChannel;
using test::ChannelTest;

// Copies the characters as bytes, so control characters such as \x02 in a literal are kept.
Bytes text(const std::string& value) { return Bytes(value.begin(), value.end()); }

// A link of each kind answers for its kind.
TEST(KindLinks, EachKindGetsItsOwnLink) {
  SingleCableParameters cable;
  cable.prefix = 0x02;
  cable.suffix = 0x0D;
  SerialDevice serial(SerialParameters{});
  UsbComDevice usbCom;
  SingleCableDevice singleCable(cable);
  SingleCableComDevice singleCableCom(cable);
  UsbOemDevice usbOem(0x4B00, true);
  ServicePortDevice servicePort(ServicePortParameters{});
  struct Case {
    Device& device;
    const char* writeOperation;
    const char* writeFailure;
    bool dropsUnknown;
    bool longerFinal;
    bool unansweredLast;
    Bytes enable;
  };
  // Every kind uses the same name for a write and its failure except USB OEM. Only the service
  // port link truncates dumps, and only the USB OEM channel has its owner read answers.
  // Single-cable kinds enable with a framed command; serial, USB COM and service port enable with
  // 0x45.
  const Case cases[] = {
      {serial, "DeviceStream::SerialBytesWrite", "DeviceStream::SerialBytesWrite", false, false, false, {0x45}},
      {usbCom, "DeviceStream::SerialBytesWrite", "DeviceStream::SerialBytesWrite", true, true, false, {0x45}},
      {singleCable, "DeviceStream::SerialBytesWrite", "DeviceStream::SerialBytesWrite", false, false, false,
       SingleCableFrame(ScEnable, cable, 0)},
      {singleCableCom, "DeviceStream::SerialBytesWrite", "DeviceStream::SerialBytesWrite", true, false, false,
       SingleCableFrame(ScEnable, cable, 0)},
      {usbOem, "DeviceStream::UsbBytesWrite", "DeviceStream::UsbBytesWrite_windows", false, false, true,
       Bytes{0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {servicePort, "DeviceStream::ServiceBytesWrite", "DeviceStream::ServiceBytesWrite", false, false, false, {0x45}},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<Link> link = makeLink(c.device);
    ASSERT_NE(link, nullptr);
    EXPECT_STREQ(link->writeNames().operation, c.writeOperation);
    EXPECT_STREQ(link->writeNames().failure, c.writeFailure);
    EXPECT_EQ(link->writeNames().truncatesDumps, &c.device == &servicePort);
    EXPECT_EQ(link->dropsUnknownAnswers(), c.dropsUnknown) << c.writeOperation;
    EXPECT_EQ(link->waitsLongerForFinalRecord(), c.longerFinal) << c.writeOperation;
    EXPECT_EQ(link->endsWithUnansweredRecord(), c.unansweredLast) << c.writeOperation;
    EXPECT_EQ(link->enableCommand(), c.enable) << c.writeOperation;
    EXPECT_EQ(link->makeChannel()->ownerReadsAnswers(), &c.device == &usbOem);
  }
  // A device that has not been set up gets no link at all.
  EXPECT_EQ(makeLink(*std::make_unique<test::UninitialisedDevice>()), nullptr);
}

class FakedLink : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    // Every test in the suite starts with an ihs_timeout of 50 and a 4096-byte service port
    // buffer.
    useProperties(R"({"ihs_timeout": 50, "ServicePortBufferSize": 4096, "dev": {"time_scale_percent": 1}})");
  }
  // The connection helpers fill this in, so a test can script and inspect the channel after
  // handing it over.
  FakeChannel* fake_ = nullptr;
};

TEST_F(FakedLink, TheIhsReadersCollectTheScriptedAnswersOfEachKind) {
  SingleCableParameters cable;
  cable.suffix = 0x0D;
  SerialDevice serial(SerialParameters{});
  SingleCableDevice singleCable(cable);
  UsbOemDevice usbOem(0x4B00, true);
  struct Case {
    Device& device;
    FakeChannel::Answer chunks;
    Bytes expected;
  };
  // Each reader strips its kind's framing. The serial answer is kept whole. Single-cable loses its
  // three leading bytes and the 0x0D suffix. USB OEM loses a five-byte header from each chunk.
  const Case cases[] = {
      {serial, {text("\x02R1\x03"), text("\x04")}, text("\x02R1\x03\x04")},
      {singleCable, {Bytes{0x02, 0x33, 0x30}, Bytes{0x01, 0x41, 0x04, 0x0D}}, Bytes{0x01, 0x41, 0x04}},
      {usbOem, {Bytes{0x30, 0, 0, 3, 1, 0x02, 0x41}, Bytes{0x30, 0, 0, 3, 0, 0x03, 0x04}}, Bytes{0x02, 0x41, 0x03, 0x04}},
  };
  for (const Case& c : cases) {
    const auto connection = test::connectionWithFake(c.device, readStreamSettings(propertyStore()), fake_);
    DeviceStream& stream = connection->stream();
    ASSERT_EQ(stream.ScannerEndpointOpen(), "");
    fake_->script({c.chunks});
    const Link& link = *connection->link();
    ASSERT_GT(stream.BytesWrite(link.ihsRequest(0, Information)), 0);
    Bytes answer;
    EXPECT_EQ(link.readIhsAnswer(stream, 50, 0, answer), IhsAnswerEnd::Complete);
    EXPECT_EQ(answer, c.expected);
    // Only the one request was written, so the reader wrote nothing of its own.
    EXPECT_EQ(fake_->written(), std::vector<Bytes>{link.ihsRequest(0, Information)});
  }
}

TEST_F(FakedLink, AQueryRunsWithoutADevice) {
  SerialDevice serial(SerialParameters{});
  test::FakeConnectionParts parts = test::partsWithFake(serial, fake_);
  IHS query(serial, {}, propertyStore(), std::move(parts.link), std::move(parts.channel));
  fake_->script({{text("\x02R1\x03\x04")}, {}});
  // DeviceReset writes the single byte 'R' and takes the scripted answer; afterwards no reader
  // thread is running.
  EXPECT_EQ(query.DeviceReset().message(), "");
  EXPECT_EQ(fake_->written(), std::vector<Bytes>{text("R")});
  EXPECT_FALSE(query.stream().readerRunning());
}

// A request that cannot be written ends the query early; every operation the profiler timed
// is still closed in performance.log.
TEST_F(FakedLink, QueryThatEndsEarlyLeavesNoProfiledOperationOpen) {
  // Profiling is on, so each timed operation writes an Enter and an Exit line.
  useProperties(R"({"ihs_timeout": 50, "dev": {"time_scale_percent": 1, "profiling": true}})");
  ASSERT_TRUE(summaryLog().open(folder().file("orblog.txt")));  // the profiler's log goes beside it
  SerialDevice serial(SerialParameters{});
  test::FakeConnectionParts parts = test::partsWithFake(serial, fake_);
  // Every write fails, so IHSQuery stops at its first request.
  fake_->failWrites();
  {
    IHS query(serial, {}, propertyStore(), std::move(parts.link), std::move(parts.channel));
    EXPECT_FALSE(query.IHSQuery().succeeded());
  }
  // This is done before the file is read, so no more lines are added while it is checked.
  profiler().switchOff();
  summaryLog().close();
  std::string log = test::readFile(folder().file("performance.log"));
  if (log.rfind("\xEF\xBB\xBF", 0) == 0) log.erase(0, 3);  // a new log begins with its byte-order mark
  ASSERT_NE(log.find("Enter IHS::ihs"), std::string::npos) << log;
  for (const char* name : {"IHS::IHSQuery", "IHS::query", "IHS::ihs"}) {
    std::size_t entered = 0;
    std::size_t exited = 0;
    for (const std::string& line : test::linesOf(log)) {
      const std::size_t text = line.find_first_not_of(' ');
      if (text == std::string::npos) continue;
      // Leading spaces are skipped, and a match must be followed by a space. A longer name that
      // begins with the same text is therefore not counted.
      if (line.compare(text, std::string("Enter ").size() + std::strlen(name) + 1, std::string("Enter ") + name + " ") == 0) ++entered;
      if (line.compare(text, std::string("Exit ").size() + std::strlen(name) + 1, std::string("Exit ") + name + " ") == 0) ++exited;
    }
    // Each operation is entered exactly once and exited as often as it was entered.
    EXPECT_EQ(entered, 1u) << name << "\n" << log;
    EXPECT_EQ(exited, entered) << name << "\n" << log;
  }
}

TEST_F(FakedLink, ServicePortExchangeTakesAReplyPacketUpToItsLength) {
  ServicePortDevice device(ServicePortParameters{});
  const auto connection = test::connectionWithFake(device, readStreamSettings(propertyStore()), fake_);
  DeviceStream& stream = connection->stream();
  ASSERT_EQ(stream.ScannerEndpointOpen(), "");
  Bytes reply = ServicePortPacket({0x01}, {0x41, 0x42});
  reply[0] = 0x82;
  const Bytes whole = reply;
  reply.push_back(0x55);
  // The first chunk of three bytes ends inside the length field. The second brings the rest plus
  // the extra 0x55, which is dropped.
  fake_->script({{Bytes(reply.begin(), reply.begin() + 3), Bytes(reply.begin() + 3, reply.end())}, {}});
  Bytes response;
  EXPECT_TRUE(servicePortExchange(stream, ServicePortPacket({0x01, 0x1C}), 50, response).succeeded());
  EXPECT_EQ(response, whole);
  EXPECT_EQ(trafficLinesWith("Dropped 1 bytes after the packet").size(), 1u);
  // The second exchange meets the empty scripted answer. It reports kCodeResponseEmpty and clears
  // the response that held the first reply.
  const Outcome silent = servicePortExchange(stream, ServicePortPacket({0x01, 0x1C}), 50, response);
  EXPECT_EQ(silent.code(), kCodeResponseEmpty);
  EXPECT_TRUE(response.empty());
}

}  // namespace
}  // namespace zentup
