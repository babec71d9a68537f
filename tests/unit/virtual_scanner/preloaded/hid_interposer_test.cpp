// hidapi as the program calls it, answered by a virtual USB-OEM scanner through the
// preloaded interposer.

#include <gtest/gtest.h>
#include <hidapi/hidapi.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/scoped_environment.h"
#include "support/usb_oem_scanner.h"
#include "vscanner/hex_text.h"
#include "vscanner/hid_wire.h"
#include "vscanner/virtual_scanner.h"

namespace zentup::vscanner {
namespace {

using namespace std::chrono_literals;

using zentup::test::hidInterposerActive;

// Fills the four fields the tests set; the other HidInterface fields keep their defaults.
HidInterface hidInterface(const std::string& path, std::uint16_t vendorId, std::uint16_t productId,
                          std::uint16_t usage) {
  HidInterface interface;
  interface.path = path;
  interface.vendorId = vendorId;
  interface.productId = productId;
  interface.usage = usage;
  return interface;
}

// Holds the enumerated fields copied out, with a defaulted == so whole lists compare in one
// EXPECT_EQ.
struct Listed {
  std::string path;
  unsigned vendorId;
  unsigned productId;
  unsigned usage;
  bool operator==(const Listed&) const = default;
};

// Copies each entry before hid_free_enumeration releases the list and its strings; in hidapi, a 0
// vendor or product ID matches any.
std::vector<Listed> enumerate(unsigned short vendorId, unsigned short productId) {
  std::vector<Listed> listed;
  hid_device_info* list = hid_enumerate(vendorId, productId);
  for (hid_device_info* each = list; each; each = each->next) {
    listed.push_back({each->path, each->vendor_id, each->product_id, each->usage});
  }
  hid_free_enumeration(list);
  return listed;
}

// A scanner with two interfaces of the usual maker, one of a second vendor, one refusing to open.
class HidInterposer : public testing::Test {
 protected:
  // Five interfaces: two of vendor 5E7A and product 7F90 (scanner and flash usage), one of another
  // vendor, one of another 5E7A product, and one that is listed but fails to open.
  void SetUp() override {
    ASSERT_TRUE(hidInterposerActive());
    ScannerConfig config;
    config.kind = LinkKind::UsbOem;
    config.hidInterfaces = {hidInterface("hh/scanner", 0x5E7A, 0x7F90, 0x4B00),
                            hidInterface("hh/flash", 0x5E7A, 0x7F90, kFlashUsage),
                            hidInterface("other/scanner", 0x03F0, 0x1234, 0x4B00),
                            hidInterface("fixed/scanner", 0x5E7A, 0x7B33, 0x4A00)};
    HidInterface broken = hidInterface("broken/scanner", 0x5E7A, 0x7E99, 0x4B00);
    broken.openFails = true;
    config.hidInterfaces.push_back(broken);
    scanner_ = std::make_unique<zentup::test::UsbOemScanner>(config);
    ASSERT_EQ(scanner_->startOnHidSocket(), "");
    ASSERT_EQ(hid_init(), 0);
  }
  void TearDown() override {
    hid_exit();
    scanner_.reset();
  }

  std::unique_ptr<zentup::test::UsbOemScanner> scanner_;
};

TEST_F(HidInterposer, EnumerationFiltersByVendorAndProductInTheScannersOrder) {
  const Listed scanner{"hh/scanner", 0x5E7A, 0x7F90, 0x4B00};
  const Listed flash{"hh/flash", 0x5E7A, 0x7F90, 0xA000};
  const Listed fixed{"fixed/scanner", 0x5E7A, 0x7B33, 0x4A00};
  const Listed broken{"broken/scanner", 0x5E7A, 0x7E99, 0x4B00};
  const Listed other{"other/scanner", 0x03F0, 0x1234, 0x4B00};
  // Results keep the configured order, the broken interface is listed even though it cannot be
  // opened, and kFlashUsage appears as A000.
  EXPECT_EQ(enumerate(0x5E7A, 0), (std::vector<Listed>{scanner, flash, fixed, broken}));
  EXPECT_EQ(enumerate(0x5E7A, 0x7B33), std::vector<Listed>{fixed});
  EXPECT_EQ(enumerate(0x03F0, 0), std::vector<Listed>{other});
  EXPECT_EQ(enumerate(0, 0).size(), 5u);
  // A vendor with no interfaces gives nullptr, not an empty list.
  EXPECT_EQ(hid_enumerate(0x5E7B, 0), nullptr);
}

TEST_F(HidInterposer, OpensByPathAndRefusesUnknownOrBrokenInterfaces) {
  hid_device* device = hid_open_path("hh/flash");
  ASSERT_NE(device, nullptr);
  const hid_device_info* info = hid_get_device_info(device);
  ASSERT_NE(info, nullptr);
  // The opened handle reports the flash interface's usage and path, plus a fixed product string.
  EXPECT_EQ(info->usage, 0xA000);
  EXPECT_STREQ(info->path, "hh/flash");
  wchar_t product[64];
  EXPECT_EQ(hid_get_product_string(device, product, 64), 0);
  EXPECT_STREQ(product, L"Virtual Scanner");
  hid_close(device);
  EXPECT_EQ(hid_open_path("no/such/interface"), nullptr);
  // Both an unknown path and an interface marked openFails fail to open.
  EXPECT_EQ(hid_open_path("broken/scanner"), nullptr);
}

TEST_F(HidInterposer, WriteBecomesARequestAndTheAnswerComesBackAsInputReports) {
  Bytes answer(70);
  for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<std::uint8_t>(i + 1);
  // The rule matches requests that start with 30 00 01 00 and answers with 70 bytes valued 1 to
  // 70.
  scanner_->addRule(answerPrefixRule({0x30, 0x00, 0x01, 0x00}, answer));
  hid_device* device = hid_open_path("hh/scanner");
  ASSERT_NE(device, nullptr);

  // Report ID 00, then 11 request bytes, with the rest of the array left at zero.
  const unsigned char request[12] = {0x00, 0x30, 0x00, 0x01, 0x00};
  EXPECT_EQ(hid_write(device, request, sizeof request), 12);
  unsigned char report[65] = {};
  // The rule's answer comes back as raw 64-byte input reports with no header: 64 bytes first, then
  // the last 6 padded with zeros.
  ASSERT_EQ(hid_read_timeout(device, report, sizeof report, 2000), 64);
  EXPECT_EQ(Bytes(report, report + 64), Bytes(answer.begin(), answer.begin() + 64));
  ASSERT_EQ(hid_read_timeout(device, report, sizeof report, 2000), 64);
  Bytes rest(answer.begin() + 64, answer.end());
  rest.resize(64, 0);
  EXPECT_EQ(Bytes(report, report + 64), rest);
  hid_close(device);

  const Recording recording = scanner_->recording();
  const LinkRecording* link = recording.link("hh/scanner");
  ASSERT_NE(link, nullptr);
  // The link records what arrived including the report ID, while the request is the 11 bytes after
  // it, found at offset 1 of what was received.
  EXPECT_EQ(link->received, Bytes(request, request + 12));
  ASSERT_EQ(link->requests.size(), 1u);
  EXPECT_EQ(link->requests[0].bytes, Bytes(request + 1, request + 12));
  EXPECT_EQ(link->requests[0].offset, 1u);
}

TEST_F(HidInterposer, ReadWithoutAnswerTimesOutWithZero) {
  hid_device* device = hid_open_path("hh/scanner");
  ASSERT_NE(device, nullptr);
  const auto before = std::chrono::steady_clock::now();
  unsigned char report[65];
  // With no rule matching, the read waits the whole 150 ms and returns 0; the elapsed-time check
  // shows it did not end early.
  EXPECT_EQ(hid_read_timeout(device, report, sizeof report, 150), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 150ms);
  hid_close(device);
}

TEST_F(HidInterposer, AnswerGoesToTheInterfaceWrittenToWhileAnotherThreadReads) {
  // Matches only on hh/flash, so the same question written to another interface would go
  // unanswered.
  Rule flashOnly = answerRule({0x00, 0x00, 0x22, 0x00}, {0x00, 0x00, 0x01});
  flashOnly.link = "hh/flash";
  scanner_->addRule(flashOnly);
  hid_device* scanner = hid_open_path("hh/scanner");
  hid_device* flash = hid_open_path("hh/flash");
  ASSERT_NE(scanner, nullptr);
  ASSERT_NE(flash, nullptr);

  int got = -1;
  unsigned char report[65] = {};
  // Reads on another thread that may already be waiting when the write goes out, with up to 10
  // tries of 500 ms until a report comes.
  std::thread reader([&] {
    for (int attempt = 0; attempt < 10 && got <= 0; ++attempt) got = hid_read_timeout(flash, report, sizeof report, 500);
  });
  const unsigned char question[] = {0x00, 0x00, 0x00, 0x22, 0x00};
  EXPECT_EQ(hid_write(flash, question, sizeof question), 5);
  reader.join();
  EXPECT_EQ(got, 64);
  EXPECT_EQ(report[2], 0x01);
  unsigned char other[65];
  // Nothing reaches the other open interface within 100 ms.
  EXPECT_EQ(hid_read_timeout(scanner, other, sizeof other, 100), 0);
  hid_close(scanner);
  hid_close(flash);
}

// A scanner that vanishes is unplugged: the calls on its open interfaces fail as hidapi's do
// on a removed hidraw node, and it is found no more.
TEST_F(HidInterposer, AVanishedScannerFailsEveryCallAndIsFoundNoMore) {
  // Writing 7A 01 makes the scanner vanish instead of answering.
  scanner_->addRule(vanishRule({0x7A, 0x01}));
  hid_device* scanner = hid_open_path("hh/scanner");
  hid_device* flash = hid_open_path("hh/flash");
  ASSERT_NE(scanner, nullptr);
  ASSERT_NE(flash, nullptr);
  const unsigned char request[3] = {0x00, 0x7A, 0x01};
  ASSERT_EQ(hid_write(scanner, request, sizeof request), 3);
  unsigned char report[65] = {};
  // Ended by the scanner going, long before the time-out.
  EXPECT_EQ(hid_read_timeout(scanner, report, sizeof report, 120000), -1);
  EXPECT_EQ(hid_read_timeout(flash, report, sizeof report, 120000), -1) << "every interface went";
  EXPECT_EQ(hid_write(scanner, request, sizeof request), -1);
  // After the vanishing, enumeration finds nothing and the known path no longer opens.
  EXPECT_EQ(hid_enumerate(0, 0), nullptr);
  EXPECT_EQ(hid_open_path("hh/scanner"), nullptr);
  // The handles are still closed to release them, even though reads and writes on them fail.
  hid_close(scanner);
  hid_close(flash);
  const Recording seen = scanner_->recording();
  ASSERT_NE(seen.link("hh/scanner"), nullptr);
  ASSERT_EQ(seen.link("hh/scanner")->requests.size(), 1u);
  // The request is recorded but marked unanswered.
  EXPECT_FALSE(seen.link("hh/scanner")->requests[0].answered);
}

TEST_F(HidInterposer, WithoutTheSocketVariableThereIsNoDevice) {
  // For this scope the socket variable is given no value (nullopt), and no interface can be found
  // or opened.
  const zentup::test::ScopedEnvironment none(wire::kSocketVariable, std::nullopt);
  EXPECT_EQ(hid_enumerate(0, 0), nullptr);
  EXPECT_EQ(hid_open_path("hh/scanner"), nullptr);
}

// Puts the interposer in front of hidapi by running this executable again with it preloaded.
void preloadInterposer(char** argv) {
  // This variable is set in the re-run process, so that process does not exec itself again even if
  // the interposer still fails to load.
  constexpr const char* kAgain = "ZENTUP_INTERPOSER_TEST_PRELOADED";
  if (hidInterposerActive() || std::getenv(kAgain)) return;
  // After what is preloaded already (a sanitizer runtime must stay first); nothing else
  // defines the hidapi functions.
  std::string preload = ZENTUP_HID_INTERPOSER_PATH;
  // The interposer is appended after any existing LD_PRELOAD entries rather than replacing them.
  if (const char* existing = std::getenv("LD_PRELOAD")) preload = std::string(existing) + ":" + preload;
  ::setenv("LD_PRELOAD", preload.c_str(), 1);
  ::setenv(kAgain, "1", 1);
  ::execv("/proc/self/exe", argv);
}

}  // namespace
}  // namespace zentup::vscanner

int main(int argc, char** argv) {
  // Runs before InitGoogleTest strips its flags from argv, so the re-run gets the full command
  // line. When execv succeeds it does not return; when it fails, the tests run on and the
  // fixtures' interposer check fails.
  zentup::vscanner::preloadInterposer(argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
