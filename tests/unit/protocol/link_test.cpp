// The links on their own: a serial link's port against a pseudo-terminal, and a kind's link
// with a fake in place of its port, through which the IHS readers, the queries and
// servicePortExchange run without a device.

#include <gtest/gtest.h>

#include <chrono>

#include "config/property_store.h"
#include "ihs/ihs.h"
#include "protocol/kind_links.h"
#include "protocol/record_answers.h"
#include "channel/serial_link_io.h"
#include "support/fake_link_io.h"
#include "channel/device_stream.h"
#include "protocol/link_framing.h"
#include "unit/channel/transport_test_support.h"
#include "protocol/stream_settings_reading.h"

namespace zentup {
namespace {

using namespace std::chrono_literals;
using test::FakeLinkIo;
using test::PtyPeer;
using test::TransportTest;

Bytes text(const std::string& value) { return Bytes(value.begin(), value.end()); }

class SerialPortLink : public TransportTest {
 protected:
  ChunkQueue received_;
  ReaderSignals signals_;
  StreamShared shared_{received_, signals_, {}};
  platform::WakeUp wakeUp_;
  PtyPeer peer_;
  SerialDevice device_{test::serialLine(9600)};
};

TEST_F(SerialPortLink, WritesDumpsReadsAUnitAndReleases) {
  device_.setPath(peer_.portPath());
  SerialLinkIo io(platform::ReadTiming::FirstByteThenWaiting);
  ASSERT_TRUE(io.open(device_, Endpoint::Scanner, StreamSettings{}).succeeded());
  EXPECT_TRUE(io.isOpen());
  received_.push({0x01});  // a late answer, dropped by the write
  EXPECT_EQ(io.write("Op", text("i"), false, shared_), 1);
  EXPECT_EQ(peer_.receive(1, 1s), text("i"));
  EXPECT_EQ(received_.size(), 0u);
  EXPECT_TRUE(signals_.gateOpen());
  peer_.send({0x06, 0x04});
  Bytes buffer;
  io.readUnit(buffer, wakeUp_, shared_);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_.takeFront(), (Bytes{0x06, 0x04}));
  io.release();
  EXPECT_FALSE(io.isOpen());
  EXPECT_EQ(io.write("Op", text("i"), false, shared_), 0);
  EXPECT_EQ(trafficLinesWith("Dropped 1 stale bytes").size(), 1u);
  EXPECT_EQ(trafficLinesWith("Wrote(1):").size(), 1u);
  EXPECT_EQ(trafficLinesWith("Op no open device.").size(), 1u);
}

TEST_F(SerialPortLink, AMissingPortIsNotOpened) {
  device_.setPath(folder_.file("no-such-port"));
  SerialLinkIo io(platform::ReadTiming::GatherUntilFull);
  const Outcome outcome = io.open(device_, Endpoint::Flash, StreamSettings{});
  EXPECT_EQ(outcome.code, kOutcomeOpenFailed);
  EXPECT_EQ(outcome.message.rfind("CreateFile error: ", 0), 0u) << outcome.message;
  EXPECT_FALSE(io.isOpen());
}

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
    bool dropsUnknown;
    bool longerFinal;
    bool unansweredLast;
    Bytes enable;
  };
  const Case cases[] = {
      {serial, "DeviceStream::SerialBytesWrite", false, false, false, {0x45}},
      {usbCom, "DeviceStream::SerialBytesWrite", true, true, false, {0x45}},
      {singleCable, "DeviceStream::SerialBytesWrite", false, false, false, SingleCableFrame(ScEnable, cable, 0)},
      {singleCableCom, "DeviceStream::SerialBytesWrite", true, false, false, SingleCableFrame(ScEnable, cable, 0)},
      {usbOem, "DeviceStream::UsbBytesWrite", false, false, true, Bytes{0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {servicePort, "DeviceStream::ServiceBytesWrite", false, false, false, {0x45}},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<Link> link = makeLink(c.device);
    ASSERT_NE(link, nullptr);
    EXPECT_STREQ(link->writeOperation(), c.writeOperation);
    EXPECT_EQ(link->dropsUnknownAnswers(), c.dropsUnknown) << c.writeOperation;
    EXPECT_EQ(link->waitsLongerForFinalRecord(), c.longerFinal) << c.writeOperation;
    EXPECT_EQ(link->endsWithUnansweredRecord(), c.unansweredLast) << c.writeOperation;
    EXPECT_EQ(link->enableCommand(), c.enable) << c.writeOperation;
    EXPECT_EQ(link->io().ownerReadsAnswers(), &c.device == &usbOem);
  }
  EXPECT_EQ(makeLink(*std::make_unique<test::UninitialisedDevice>()), nullptr);
}

class FakedLink : public TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    useProperties(R"({"ihs_timeout": 50, "ServicePortBufferSize": 4096, "dev": {"time_scale_percent": 1}})");
  }
  FakeLinkIo* fake_ = nullptr;
};

TEST_F(FakedLink, TheIhsReadersCollectTheScriptedAnswersOfEachKind) {
  SingleCableParameters cable;
  cable.suffix = 0x0D;
  SerialDevice serial(SerialParameters{});
  SingleCableDevice singleCable(cable);
  UsbOemDevice usbOem(0x4B00, true);
  struct Case {
    Device& device;
    FakeLinkIo::Answer chunks;
    Bytes expected;
  };
  const Case cases[] = {
      {serial, {text("\x02R1\x03"), text("\x04")}, text("\x02R1\x03\x04")},
      {singleCable, {Bytes{0x02, 0x33, 0x30}, Bytes{0x01, 0x41, 0x04, 0x0D}}, Bytes{0x01, 0x41, 0x04}},
      {usbOem, {Bytes{0x30, 0, 0, 3, 1, 0x02, 0x41}, Bytes{0x30, 0, 0, 3, 0, 0x03, 0x04}}, Bytes{0x02, 0x41, 0x03, 0x04}},
  };
  for (const Case& c : cases) {
    DeviceStream stream(c.device, readStreamSettings(propertyStore()), test::linkWithFake(c.device, fake_));
    ASSERT_EQ(stream.ScannerEndpointOpen(), "");
    fake_->script({c.chunks});
    const Link& link = *stream.link();
    ASSERT_GT(stream.BytesWrite(link.ihsRequest(0, Information)), 0);
    Bytes answer;
    EXPECT_EQ(link.readIhsAnswer(stream, 50, 0, answer), IhsAnswerEnd::Complete);
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(fake_->written(), std::vector<Bytes>{link.ihsRequest(0, Information)});
  }
}

TEST_F(FakedLink, AQueryRunsWithoutADevice) {
  SerialDevice serial(SerialParameters{});
  IHS query(serial, {}, propertyStore(), test::linkWithFake(serial, fake_));
  fake_->script({{text("\x02R1\x03\x04")}, {}});
  EXPECT_EQ(query.DeviceReset().message, "");
  EXPECT_EQ(fake_->written(), std::vector<Bytes>{text("R")});
  EXPECT_FALSE(query.stream().readerRunning());
}

TEST_F(FakedLink, ServicePortExchangeTakesAReplyPacketUpToItsLength) {
  ServicePortDevice device(ServicePortParameters{});
  DeviceStream stream(device, readStreamSettings(propertyStore()), test::linkWithFake(device, fake_));
  ASSERT_EQ(stream.ScannerEndpointOpen(), "");
  Bytes reply = ServicePortPacket({0x01}, {0x41, 0x42});
  reply[0] = 0x82;
  const Bytes whole = reply;
  reply.push_back(0x55);
  fake_->script({{Bytes(reply.begin(), reply.begin() + 3), Bytes(reply.begin() + 3, reply.end())}, {}});
  Bytes response;
  EXPECT_TRUE(servicePortExchange(stream, ServicePortPacket({0x01, 0x1C}), 50, response).succeeded());
  EXPECT_EQ(response, whole);
  EXPECT_EQ(trafficLinesWith("Dropped 1 bytes after the packet").size(), 1u);
  const Outcome silent = servicePortExchange(stream, ServicePortPacket({0x01, 0x1C}), 50, response);
  EXPECT_EQ(silent.code, kOutcomeResponseEmpty);
  EXPECT_TRUE(response.empty());
}

}  // namespace
}  // namespace zentup
