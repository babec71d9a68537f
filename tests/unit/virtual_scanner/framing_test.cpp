/*
 * Checks how the virtual scanner cuts incoming bytes into requests for each link kind, and how it
 * builds single-cable frames and ServicePort packets. Each table case gives a stream, the requests
 * expected from it in order, and the bytes left pending for a later read. The parameterized tests
 * feed that stream whole, split once at every position, and byte by byte, and all three feeding
 * patterns must give the same result. The remaining tests cover stray bytes, a packet longer than
 * one read, the checksums of both frame types, and the raw framer that hands back each read
 * unchanged.
 */
#include <gtest/gtest.h>

#include "vscanner/hex_text.h"
#include "vscanner/link_frames.h"
#include "vscanner/request_framer.h"

namespace zentup::vscanner {
namespace {

// .value() throws on malformed hex, so a typo in a case fails the test instead of becoming empty
// bytes.
Bytes hex(const std::string& text) { return bytesFromHex(text).value(); }
Bytes text(const std::string& value) { return bytesOfText(value); }

Bytes joined(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct FramingCase {
  std::string name;
  LinkKind kind;
  SerialSettings settings;
  Bytes stream;
  std::vector<Bytes> requests;  // expected, in order
  // Bytes the framer still holds after the whole stream, because they do not yet form a complete
  // request.
  Bytes pending;                // left waiting for more bytes
};

SerialSettings affixes(std::uint8_t prefix, std::uint8_t suffix, bool blockCheck) {
  SerialSettings settings;
  settings.prefix = prefix;
  settings.suffix = suffix;
  settings.blockCheck = blockCheck;
  return settings;
}

// An S3 record line; a raw link releases it as one request only once its closing carriage return
// has arrived.
const Bytes kRecord = text("S30900000000AABBCCDD\r");

std::vector<FramingCase> framingCases() {
  const SerialSettings plain;
  const SerialSettings checked = affixes(0x02, 0x03, true);
  const SerialSettings crSuffix = affixes(0x02, 0x0D, false);
  // The record's own carriage return comes before the frame's 0x0D suffix, yet the cases expect
  // the whole thing back as a single frame.
  const Bytes scRecordFrame = joined({hex("02 33 70 30"), kRecord, hex("0D")});
  // Length 3 covers the two content bytes plus the checksum byte 60.
  const Bytes versionPacket = hex("81 00 00 00 03 01 1B 60");
  const Bytes startPacket = hex("81 00 00 00 05 06 10 00 00 64");
  // RawLoneP yields 50 and 41 as separate one-byte requests, while RawAttachedRequests keeps 50 02
  // 69 31 together. With a block check, the second single-cable frame waits in pending for its
  // check byte. A zero-length ServicePort header is released as a five-byte piece of its own,
  // without waiting for more input.
  return {
      {"RawSingleByteCommands", LinkKind::Rs232, plain, text("ihsRE"),
       {text("i"), text("h"), text("s"), text("R"), text("E")}, {}},
      {"RawAttachedRequests", LinkKind::UsbCom, plain, hex("50 02 69 31 50 02 73 32"),
       {hex("50 02 69 31"), hex("50 02 73 32")}, {}},
      {"RawLoneP", LinkKind::Rs232, plain, hex("50 41 69"), {hex("50"), hex("41"), text("i")}, {}},
      {"RawRecordsAndCommands", LinkKind::Rs232, plain, joined({kRecord, text("R"), kRecord}),
       {kRecord, text("R"), kRecord}, {}},
      {"RawRecordWaitsForItsCarriageReturn", LinkKind::Rs232, plain, joined({text("i"), text("S3090000")}),
       {text("i")}, text("S3090000")},
      {"SingleCableFrame", LinkKind::SingleCableCom, plain, hex("02 33 70 3C 03 02 33 32 31 03"),
       {hex("02 33 70 3C 03"), hex("02 33 32 31 03")}, {}},
      {"SingleCableFrameWithBlockCheck", LinkKind::SingleCable, checked, hex("02 33 70 3C 03 7C 02 33 70 3D 03"),
       {hex("02 33 70 3C 03 7C")}, hex("02 33 70 3D 03")},
      {"SingleCableAttachedRequest", LinkKind::SingleCable, plain, hex("02 33 70 40 30 32 68 32 03"),
       {hex("02 33 70 40 30 32 68 32 03")}, {}},
      {"SingleCableStrayByteBeforeFrame", LinkKind::SingleCableCom, plain, hex("45 02 33 70 3E 03"),
       {hex("45"), hex("02 33 70 3E 03")}, {}},
      {"SingleCableRecordWithCarriageReturnSuffix", LinkKind::SingleCable, crSuffix,
       joined({scRecordFrame, hex("02 33 70 3C 0D")}), {scRecordFrame, hex("02 33 70 3C 0D")}, {}},
      {"ServicePortPackets", LinkKind::ServicePort, plain, joined({versionPacket, startPacket}),
       {versionPacket, startPacket}, {}},
      {"ServicePortSingleByteThenPacket", LinkKind::ServicePort, plain, joined({text("E"), versionPacket}),
       {text("E"), versionPacket}, {}},
      {"ServicePortPacketWaitsForItsLength", LinkKind::ServicePort, plain, hex("81 00 00 00 05 06 10"), {},
       hex("81 00 00 00 05 06 10")},
      {"ServicePortZeroLengthIsNoPacket", LinkKind::ServicePort, plain, joined({hex("81 00 00 00 00"), versionPacket}),
       {hex("81 00 00 00 00"), versionPacket}, {}},
  };
}

void PrintTo(const FramingCase& test, std::ostream* out) { *out << test.name; }

class Framing : public testing::TestWithParam<FramingCase> {};

TEST_P(Framing, WholeStreamGivesTheRequests) {
  const FramingCase& test = GetParam();
  auto framer = makeRequestFramer(test.kind, test.settings);
  EXPECT_EQ(framer->feed(test.stream), test.requests);
  EXPECT_EQ(framer->pending(), test.pending);
}

// Splits at every position from 0 to the stream's size, so the first or the second feed is empty
// at the ends; the result must not depend on where a read boundary falls.
TEST_P(Framing, EverySplitIntoTwoReadsGivesTheSameRequests) {
  const FramingCase& test = GetParam();
  for (std::size_t split = 0; split <= test.stream.size(); ++split) {
    auto framer = makeRequestFramer(test.kind, test.settings);
    std::vector<Bytes> requests = framer->feed(Bytes(test.stream.begin(), test.stream.begin() + split));
    for (Bytes& request : framer->feed(Bytes(test.stream.begin() + split, test.stream.end()))) {
      requests.push_back(std::move(request));
    }
    EXPECT_EQ(requests, test.requests) << "split at " << split;
    EXPECT_EQ(framer->pending(), test.pending) << "split at " << split;
  }
}

// Feeds one byte at a time; the requests followed by what is pending must rebuild the stream
// exactly, so no byte is dropped or duplicated.
TEST_P(Framing, ByteByByteGivesTheSameRequestsAndLosesNothing) {
  const FramingCase& test = GetParam();
  auto framer = makeRequestFramer(test.kind, test.settings);
  std::vector<Bytes> requests;
  for (std::uint8_t byte : test.stream) {
    for (Bytes& request : framer->feed(Bytes{byte})) requests.push_back(std::move(request));
  }
  EXPECT_EQ(requests, test.requests);
  EXPECT_EQ(joined({joined(requests), framer->pending()}), test.stream);
}

INSTANTIATE_TEST_SUITE_P(VirtualScanner, Framing, testing::ValuesIn(framingCases()),
                         [](const testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

// Stray bytes run up to the next 0x81 or to the end of the chunk, so the 52 at the tail comes out
// at once instead of waiting in pending.
TEST(FramingStrayBytes, RunUpToTheNextFrameStartOrTheEndOfWhatArrived) {
  auto framer = makeRequestFramer(LinkKind::ServicePort, SerialSettings{});
  EXPECT_EQ(framer->feed(hex("45 52 81 00 00 00 03 00 1A 62 52")),
            (std::vector<Bytes>{hex("45 52"), hex("81 00 00 00 03 00 1A 62"), hex("52")}));
  EXPECT_TRUE(framer->pending().empty());
}

// 299 content bytes plus one checksum byte give a length of 300, written as 00 00 01 2C in four
// big-endian bytes. The packet is then 1 + 4 + 300 = 305 bytes. Fed in 32-byte chunks, it must
// still come out as one request.
TEST(FramingLargePacket, IsCollectedUntilItsAnnouncedLength) {
  Bytes content(299, 0x5A);
  const Bytes packet = servicePortPacket(kServicePortRequestLead, content);
  ASSERT_EQ(packet.size(), 305u);
  EXPECT_EQ(Bytes(packet.begin() + 1, packet.begin() + 5), hex("00 00 01 2C"));
  auto framer = makeRequestFramer(LinkKind::ServicePort, SerialSettings{});
  std::vector<Bytes> requests;
  for (std::size_t start = 0; start < packet.size(); start += 32) {
    const std::size_t end = std::min(packet.size(), start + 32);
    for (Bytes& request : framer->feed(Bytes(packet.begin() + start, packet.begin() + end))) {
      requests.push_back(std::move(request));
    }
  }
  EXPECT_EQ(requests, std::vector<Bytes>{packet});
}

// The check is the XOR of everything after the prefix: 33 ^ 70 = 43, 43 ^ 3C = 7F, 7F ^ 03 = 7C.
TEST(LinkFrames, SingleCableFramesCarryTheBlockCheckOverEverythingButThePrefix) {
  EXPECT_EQ(singleCableFrame(0x02, hex("33 70 3C"), 0x03, true), hex("02 33 70 3C 03 7C"));
  EXPECT_EQ(singleCableFrame(0x02, hex("33 70 3C"), 0x03, false), hex("02 33 70 3C 03"));
}

// The last byte makes all bytes sum to zero mod 256: 81 + 03 + 01 + 1B = 0xA0, and 0xA0 + 0x60 =
// 0x100. One more in the content (1C) lowers the checksum by one to 5F.
TEST(LinkFrames, ServicePortPacketsSumToZero) {
  EXPECT_EQ(servicePortPacket(kServicePortRequestLead, hex("01 1B")), hex("81 00 00 00 03 01 1B 60"));
  EXPECT_EQ(servicePortPacket(kServicePortRequestLead, hex("01 1C")), hex("81 00 00 00 03 01 1C 5F"));
  EXPECT_EQ(servicePortPacket(kServicePortRequestLead, hex("06 10 00 00")), hex("81 00 00 00 05 06 10 00 00 64"));
  const Bytes reply = servicePortPacket(kServicePortReplyLead, text("IDLE"));
  unsigned sum = 0;
  for (std::uint8_t byte : reply) sum += byte;
  EXPECT_EQ(reply.front(), 0x82);
  EXPECT_EQ(sum % 256, 0u);
}

// The raw framer returns each feed exactly as it arrived, even half a packet, and never holds
// anything back.
TEST(FramingRaw, TakesEveryPieceAsItArrivesPacketsIncluded) {
  auto framer = makeRawFramer();
  const Bytes packet = hex("81 00 00 00 03 00 1A 62");
  EXPECT_EQ(framer->feed(hex("81 00 00")), std::vector<Bytes>{hex("81 00 00")});
  EXPECT_EQ(framer->feed(joined({hex("00 03 00 1A 62"), packet})), std::vector<Bytes>{joined({hex("00 03 00 1A 62"), packet})});
  EXPECT_TRUE(framer->pending().empty());
}

}  // namespace
}  // namespace zentup::vscanner
