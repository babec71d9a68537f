/*
 * Checks the link framing. A single-cable frame is a prefix, command bytes, optional data, a
 * suffix and an optional XOR check. A service port packet is a marker, a four-byte big-endian
 * length, the payload and a checksum that makes the byte sum a multiple of 256. The tests also
 * inspect received packets. The ServicePortExchange cases run servicePortExchange over a
 * pseudo-terminal whose scanner thread sends the reply in timed pieces. They show how the length
 * field, an acknowledgement, a buffer limit, silence and a failed write end an exchange.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "config/property_store.h"
#include "channel/device_stream.h"
#include "protocol/link_framing.h"
#include "unit/channel/channel_test_support.h"
#include "protocol/stream_settings_reading.h"
#include "protocol/connection.h"

namespace zentup {
namespace {

using test::PtyPeer;
using test::ChannelTest;

// Fills only the fields that framing reads: the bytes that open and close a frame, and whether a
// check byte follows.
SingleCableParameters affixes(std::uint8_t prefix, std::uint8_t suffix, bool blockCheck) {
  SingleCableParameters parameters;
  parameters.prefix = prefix;
  parameters.suffix = suffix;
  parameters.blockCheck = blockCheck;
  return parameters;
}

struct FrameCase {
  const char* name;
  int command;
  int deviceIndex;
  bool blockCheck;
  Bytes data;
  Bytes expected;
};

TEST(SingleCableFrame, BuildsTheFramesOfTheCommandTable) {
  // The check is the XOR of every byte after the prefix up to and including the suffix: 0x33 ^
  // 0x70 = 0x43, ^ 0x3C = 0x7F, ^ 0x03 = 0x7C. A command number outside the table gives an empty
  // frame.
  const FrameCase cases[] = {
      {"information with check", ScInformation, 0, true, {}, {0x02, 0x33, 0x70, 0x3C, 0x03, 0x7C}},
      {"information", ScInformation, 0, false, {}, {0x02, 0x33, 0x70, 0x3C, 0x03}},
      {"attached health of device 2", ScAttachedHealth, 2, false, {},
       {0x02, 0x33, 0x70, 0x40, 0x30, 0x32, 0x68, 0x32, 0x03}},
      {"reset", ScReset, 0, false, {}, {0x02, 0x33, 0x32, 0x31, 0x03}},
      {"record: data before the suffix, covered by the check", ScRecord, 0, true, {0x41, 0x42},
       {0x02, 0x33, 0x70, 0x30, 0x41, 0x42, 0x03, 0x33 ^ 0x70 ^ 0x30 ^ 0x41 ^ 0x42 ^ 0x03}},
      {"unknown number", 2, 0, false, {}, {}},
  };
  for (const FrameCase& c : cases) {
    EXPECT_EQ(SingleCableFrame(c.command, affixes(0x02, 0x03, c.blockCheck), c.deviceIndex, c.data),
              c.expected)
        << c.name;
  }
}

// Given a device, the frame takes that device's affixes and check setting. A plain serial device
// has no single-cable framing, so its frame is empty.
TEST(SingleCableFrame, TakesAffixesAndCheckFromTheDevice) {
  SingleCableParameters parameters = affixes(0x02, 0x03, true);
  SingleCableComDevice device(parameters);
  EXPECT_EQ(SingleCableFrame(ScInformation, device, 0), (Bytes{0x02, 0x33, 0x70, 0x3C, 0x03, 0x7C}));
  SerialDevice plain(test::serialLine(9600));
  EXPECT_TRUE(SingleCableFrame(ScInformation, plain, 0).empty());
}

TEST(RecordFrameBuffer, SingleCableFrameWrittenIntoAReusedBuffer) {
  SingleCableParameters line;
  line.prefix = 0x02;
  line.suffix = 0x03;
  line.blockCheck = true;
  const Bytes record{'S', '3', '\r'};
  // Ten bytes already have room for the nine-byte frame, so building into this buffer must keep
  // its storage.
  Bytes frame{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22, 0x33, 0x44};
  const auto* storage = frame.data();
  buildSingleCableFrame(frame, ScRecord, line, 0, record);
  EXPECT_EQ(frame, SingleCableFrame(ScRecord, line, 0, record));
  EXPECT_EQ(frame, (Bytes{0x02, 0x33, 0x70, 0x30, 'S', '3', '\r', 0x03, 0x33 ^ 0x70 ^ 0x30 ^ 'S' ^ '3' ^ '\r' ^ 0x03}));
  EXPECT_EQ(frame.data(), storage);  // no new allocation for a frame that fits
  // An unknown command clears the buffer rather than leaving the old frame in it.
  buildSingleCableFrame(frame, 99, line, 0, record);
  EXPECT_TRUE(frame.empty());
}

TEST(ServicePortPacket, BuildsLengthAndChecksum) {
  struct Case {
    Bytes command;
    Bytes expected;
  };
  // The length counts every byte after the length field, checksum included: two command bytes plus
  // one gives 3. For the version request, 0x81 + 0x03 + 0x01 + 0x1B = 0xA0, so the checksum is
  // 0x60 to reach 0x100.
  const Case cases[] = {
      {{0x01, 0x1B}, {0x81, 0x00, 0x00, 0x00, 0x03, 0x01, 0x1B, 0x60}},        // version request
      {{0x01, 0x1C}, {0x81, 0x00, 0x00, 0x00, 0x03, 0x01, 0x1C, 0x5F}},        // Information
      {{0x00, 0x1A}, {0x81, 0x00, 0x00, 0x00, 0x03, 0x00, 0x1A, 0x62}},        // reset
      {{0x06, 0x10, 0x00, 0x00}, {0x81, 0x00, 0x00, 0x00, 0x05, 0x06, 0x10, 0x00, 0x00, 0x64}},
  };
  for (const Case& c : cases) EXPECT_EQ(ServicePortPacket(c.command), c.expected);
  // Two command bytes, 300 data bytes and the checksum make 303 = 0x012F. With the marker and the
  // length field the packet has 308 bytes.
  const Bytes withData = ServicePortPacket({0x06, 0x11}, Bytes(300, 0xAA));
  EXPECT_EQ(withData.size(), 308u);
  EXPECT_EQ((Bytes{withData.begin() + 1, withData.begin() + 5}), (Bytes{0x00, 0x00, 0x01, 0x2F}));
  unsigned sum = 0;
  for (const std::uint8_t byte : withData) sum += byte;
  EXPECT_EQ(sum % 256, 0u);
}

// A reply packet with the given payload and a correct checksum.
Bytes replyPacket(const Bytes& payload) {
  Bytes packet = ServicePortPacket(payload);
  // The reply marker 0x82 is one more than 0x81, so the checksum is lowered by one to keep the sum
  // a multiple of 256.
  packet[0] = 0x82;
  packet.back() = static_cast<std::uint8_t>(packet.back() - 1);  // 0x82 adds one more
  return packet;
}

TEST(ServicePortPacket, InspectionOfReceivedPackets) {
  const Bytes good = replyPacket({0x01, 0x1B, 0x33});
  Bytes badSum = good;
  badSum.back() ^= 0xFF;
  Bytes longer = good;
  longer.push_back(0x00);
  struct Case {
    const char* name;
    Bytes packet;
    bool complete;
    bool valid;
    Bytes payload;
  };
  // Complete means the size matches the length field exactly, so one byte more is not complete
  // either. Four bytes cannot hold the length field at all. In these cases a payload comes back
  // only from a valid packet, and a checksum-only packet is valid with an empty payload.
  const Case cases[] = {
      {"good", good, true, true, {0x01, 0x1B, 0x33}},
      {"checksum wrong", badSum, true, false, {}},
      {"one byte short", Bytes(good.begin(), good.end() - 1), false, false, {}},
      {"one byte more", longer, false, false, {}},
      {"four bytes", {0x82, 0x00, 0x00, 0x00}, false, false, {}},
      {"checksum only: valid, no payload", replyPacket({}), true, true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(servicePortPacketComplete(c.packet), c.complete) << c.name;
    EXPECT_EQ(servicePortPacketValid(c.packet), c.valid) << c.name;
    EXPECT_EQ(servicePortPayload(c.packet), c.payload) << c.name;
  }
}

class ServicePortExchange : public ChannelTest {
 protected:
  void openStream() {
    device_.setPath(peer_.portPath());
    // The stream takes the settings of the properties the test chose.
    connection_.emplace(device_, readStreamSettings(propertyStore()));
    stream_ = &connection_->stream();
    // An empty string means the scanner endpoint opened.
    ASSERT_EQ(stream_->ScannerEndpointOpen(), "");
  }

  // The scanner's side: waits for the request, then sends the pieces with a pause between.
  void answer(std::vector<Bytes> pieces, std::chrono::milliseconds gap) {
    // The thread first waits up to 2 s for 8 bytes of the request, so the pieces always follow the
    // request.
    scanner_ = std::thread([this, pieces, gap] {
      peer_.receive(8, std::chrono::milliseconds(2000));
      for (const Bytes& piece : pieces) {
        peer_.send(piece);
        std::this_thread::sleep_for(gap);
      }
    });
  }

  void TearDown() override {
    // The scanner is joined first, because a std::thread still joinable when destroyed terminates
    // the program. Then the stream is closed before the base fixture tears down.
    if (scanner_.joinable()) scanner_.join();
    if (stream_) stream_->close();
    ChannelTest::TearDown();
  }

  PtyPeer peer_;
  ServicePortDevice device_{test::servicePortLine()};
  std::optional<Connection> connection_;
  DeviceStream* stream_ = nullptr;
  std::thread scanner_;
};

TEST_F(ServicePortExchange, CollectsAReplyUntilItsLengthIsReached) {
  openStream();
  // 299 payload bytes plus the checksum make the length 300 = 0x012C, and 1 + 4 + 300 = 305 bytes
  // in all.
  const Bytes reply = replyPacket(Bytes(299, 0x5A));  // 300 bytes after the length field
  ASSERT_EQ(reply.size(), 305u);
  ASSERT_EQ((Bytes{reply.begin() + 1, reply.begin() + 5}), (Bytes{0x00, 0x00, 0x01, 0x2C}));
  // Cutting after 3 bytes splits the length field itself across two pieces.
  answer({Bytes(reply.begin(), reply.begin() + 3), Bytes(reply.begin() + 3, reply.begin() + 150),
          Bytes(reply.begin() + 150, reply.end())},
         std::chrono::milliseconds(30));
  Bytes response;
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = servicePortExchange(*stream_, ServicePortPacket({0x01, 0x1C}), 20000, response);
  // Ended by the reply's length; one more read would have waited 20 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(outcome.message(), "");
  EXPECT_EQ(response, reply);
}

TEST_F(ServicePortExchange, AWholeReplyEndsTheExchangeAndWhatFollowsInItsChunkIsDropped) {
  openStream();
  const Bytes reply = replyPacket({0x01, 0x1C, 0x41});
  Bytes longer = reply;
  // The two 0x06 bytes arrive in the same chunk as the complete packet. They are cut off and
  // logged as dropped.
  longer.insert(longer.end(), {0x06, 0x06});
  answer({longer}, std::chrono::milliseconds(0));
  Bytes response;
  const Outcome outcome = servicePortExchange(*stream_, ServicePortPacket({0x01, 0x1C}), 3000, response);
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(response, reply);
  const auto dropped = trafficLinesWith("Dropped");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_TRUE(test::isStampedLine(dropped[0], "Dropped 2 bytes after the packet")) << dropped[0];
  EXPECT_EQ(trafficLinesWith("Read(").size(), 1u);  // the dropped bytes are in its dump
}

TEST_F(ServicePortExchange, ALengthAboveTheBufferSizeEndsTheExchangeWithTheHeader) {
  useProperties(R"({"ServicePortBufferSize": 4096, "dev": {"time_scale_percent": 1}})");
  openStream();
  // The length field 0x00001001 = 4097 is above the 4096-byte buffer. The exchange therefore
  // succeeds with just these five bytes, without waiting for the rest.
  const Bytes header{0x82, 0x00, 0x00, 0x10, 0x01};  // 4097 bytes to follow
  // The rest comes long after the header, yet well within the exchange's time-out.
  answer({header, {0x01, 0x1C, 0x41}}, std::chrono::milliseconds(400));
  Bytes response;
  const Outcome outcome = servicePortExchange(*stream_, ServicePortPacket({0x01, 0x1C}), 3000, response);
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(response, header);
  EXPECT_FALSE(servicePortPacketComplete(response));
}

TEST_F(ServicePortExchange, ALengthAtTheBufferSizeIsCollected) {
  useProperties(R"({"ServicePortBufferSize": 4, "dev": {"time_scale_percent": 1}})");
  openStream();
  // Payload 3 plus checksum 1 gives 4, exactly the buffer size, so the whole packet is still
  // collected.
  const Bytes reply = replyPacket({0x01, 0x1C, 0x41});  // length field 4
  answer({Bytes(reply.begin(), reply.begin() + 5), Bytes(reply.begin() + 5, reply.end())},
         std::chrono::milliseconds(30));
  Bytes response;
  EXPECT_TRUE(servicePortExchange(*stream_, ServicePortPacket({0x01, 0x1C}), 3000, response).succeeded());
  EXPECT_EQ(response, reply);
}

TEST_F(ServicePortExchange, AnAcknowledgementEndsTheExchangeAtOnce) {
  openStream();
  answer({{0x06}}, std::chrono::milliseconds(0));
  // The response starts as 0xEE and ends as just 0x06, so the exchange replaces the response
  // rather than appending to it.
  Bytes response{0xEE};
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = servicePortExchange(*stream_, ServicePortPacket({0x06, 0x10, 0x00, 0x00}),
                                              20000, response);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));  // not 20 s
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(response, Bytes{0x06});
}

TEST_F(ServicePortExchange, SilenceIsAnEmptyResponse) {
  openStream();
  Bytes response;
  // With no answer within 50 ms, the exchange fails with code 133.
  const Outcome outcome = servicePortExchange(*stream_, ServicePortPacket({0x01, 0x1B}), 50, response);
  EXPECT_EQ(outcome.code(), 133);
  EXPECT_EQ(outcome.message(), "response empty");
}

TEST_F(ServicePortExchange, NothingWrittenNothingRead) {
  // The stream is never opened, so the request cannot be written and code 124 comes back.
  connection_.emplace(device_, readStreamSettings(propertyStore()));  // never opened
  stream_ = &connection_->stream();
  Bytes response{0x01};
  const Outcome outcome = servicePortExchange(*stream_, ServicePortPacket({0x01, 0x1B}), 50, response);
  EXPECT_EQ(outcome.code(), 124);
  EXPECT_EQ(outcome.message(), "Unable to write data to device.");
}

}  // namespace
}  // namespace zentup
