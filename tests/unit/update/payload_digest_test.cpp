// The payload's SHA-256 digest: computed by libsodium over the bytes read into memory, for the
// payloads split into records and for the ServicePort's, which the transfer streams from those
// bytes, from their start.

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "config/property_store.h"
#include "unit/update/payload_loading.h"
#include "update/device_updater.h"
#include "update/payload_digest.h"

namespace zentup {
namespace {

using PayloadDigests = test::PayloadLoadingTest;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex(bytesOf("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // More than one 64-byte block, added in pieces.
  const std::string text(1000, 'a');
  PayloadDigest pieces;
  for (std::size_t at = 0; at < text.size(); at += 7) pieces.add(text.data() + at, std::min<std::size_t>(7, text.size() - at));
  EXPECT_EQ(pieces.finishHex(), sha256Hex(bytesOf(text)));
  EXPECT_EQ(pieces.finishHex(), sha256Hex({})) << "a finished digest starts anew";
}

TEST_F(PayloadDigests, OfEveryByteReadForRecords) {
  // Larger than one read of the loader, with lines it drops (an empty line) and keeps.
  std::string content;
  while (content.size() < 200 * 1024) content += "S309000010001122334455\r\n\n";
  SerialDevice device{SerialParameters{}};
  DeviceUpdater updater(device, propertyStore());
  ASSERT_TRUE(updater.load(payload("fw.S37", content)));
  EXPECT_EQ(updater.payloadSha256(), sha256Hex(bytesOf(content)));
}

TEST_F(PayloadDigests, OfTheStreamedFileWhichTheTransferReadsFromItsStart) {
  const std::string content = "S0 SWID=0F55\r\nS309000010001122334455\r\n";
  ServicePortDevice device{ServicePortParameters{}};
  DeviceUpdater updater(device, propertyStore());
  ASSERT_TRUE(updater.load(payload("fw.S37", content)));
  EXPECT_EQ(updater.payloadSha256(), sha256Hex(bytesOf(content)));
  const std::string streamed{std::istreambuf_iterator<char>(updater.payloadFile()), std::istreambuf_iterator<char>()};
  EXPECT_EQ(streamed, content);
}

TEST_F(PayloadDigests, NoneForAPayloadThatWasNotRead) {
  SerialDevice device{SerialParameters{}};
  DeviceUpdater updater(device, propertyStore());
  EXPECT_FALSE(updater.load(logs_.folder().file("missing.S37")));
  EXPECT_EQ(updater.payloadSha256(), "");
}

}  // namespace
}  // namespace zentup
