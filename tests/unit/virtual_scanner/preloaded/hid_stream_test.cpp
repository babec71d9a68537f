// The program's own stream on a USB-OEM scanner through the preloaded interposer: the
// reader thread and the owner never call hidapi on one device at the same time, a report
// that comes after its time-out is not taken for the next answer, and an IHS answer that
// does not end is cut short.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <dlfcn.h>

#include "../ihs_test_scanner.h"
#include "config/property_store.h"
#include "ihs/ihs.h"
#include "logging/process_logs.h"
#include "support/contains.h"
#include "support/log_files.h"
#include "support/temp_folder.h"
#include "support/usb_oem_scanner.h"
#include "channel/device_stream.h"
#include "vscanner/scanner_responder.h"
#include "vscanner/virtual_scanner.h"
#include "protocol/stream_settings_reading.h"
#include "protocol/connection.h"

namespace zentup::vscanner {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOverlapCounter = "zentup_virtual_hid_overlapping_calls";

// Calls on one device that began while another call on it was under way, so far.
int overlappingCalls() {
  using Counter = int (*)();
  const auto counter = reinterpret_cast<Counter>(dlsym(RTLD_DEFAULT, kOverlapCounter));
  return counter != nullptr ? counter() : -1;
}

using zentup::test::contains;

class UsbOemStream : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(dlsym(RTLD_DEFAULT, kOverlapCounter), nullptr);
    useProperties(R"({"ScannerVendorId": "5E7A", "ihs_timeout": 500, "dev": {"time_scale_percent": 1}})");
    ASSERT_TRUE(logs_.opened());
    ScannerConfig config;
    config.kind = LinkKind::UsbOem;
    ScannerBehaviour behaviour = test::smallScanner();
    // Information long enough for several reports.
    for (int i = 0; i < 4; ++i) behaviour.device.information.push_back("VB0" + std::to_string(i) + "-board-revision");
    scanner_ = std::make_unique<zentup::test::UsbOemScanner>(config);
    scanner_->setResponder(makeScannerResponder(behaviour, config));
    ASSERT_EQ(scanner_->startOnHidSocket(), "");
  }
  void TearDown() override {
    scanner_.reset();
    useProperties("{}");
  }

  void useProperties(const std::string& json) {
    zentup::test::writeFile(logs_.folder().file("properties.json"), json);
    ASSERT_TRUE(propertyStore().load(logs_.folder().file("properties.json")));
  }

  std::string traffic() const { return zentup::test::readFile(logs_.trafficPath()); }

  // Takes reports up to the one whose header's byte 4 is 0; how many came.
  static int reportsOfOneAnswer(DeviceStream& stream) {
    int count = 0;
    Bytes report;
    while (count < 20) {
      report.clear();
      if (stream.BytesRead(2000, report) == 0) break;
      ++count;
      if (report.size() > 4 && report[4] == 0) break;
    }
    return count;
  }

  zentup::test::LogFiles logs_{zentup::test::LogFiles::Which::TrafficOnly};
  std::unique_ptr<zentup::test::UsbOemScanner> scanner_;
  UsbOemDevice device_{0x4B00, false};
};

TEST_F(UsbOemStream, TheReaderAndTheOwnerNeverCallHidapiOnTheDeviceAtOnce) {
  const int before = overlappingCalls();
  {
    Connection connection(device_, readStreamSettings(propertyStore()));
    DeviceStream& stream = connection.stream();
    ASSERT_EQ(stream.ScannerEndpointOpen(), "");
    for (int round = 0; round < 10; ++round) {
      ASSERT_GT(stream.BytesWrite(test::programRequest(LinkKind::UsbOem, Information, 0)), 0);
      EXPECT_GE(reportsOfOneAnswer(stream), 2) << round;
    }
    // A request that gets no answer: the reader reads on while the owner waits in vain, then
    // the owner writes again, and closes while the reader still reads.
    Bytes nothing;
    ASSERT_GT(stream.BytesWrite({0x7E, 0x7E}), 0);
    EXPECT_EQ(stream.BytesRead(120, nothing), 0);
    ASSERT_GT(stream.BytesWrite({0x7E, 0x7E}), 0);
    EXPECT_EQ(stream.BytesRead(60, nothing), 0);
    stream.close();
  }
  EXPECT_EQ(overlappingCalls() - before, 0);
}

TEST_F(UsbOemStream, AReportThatComesAfterItsTimeOutIsDroppedBeforeTheNextRequest) {
  Rule late = answerRule({0x7A, 0x01}, {0x55, 0x01});
  late.answer.front().delay = 300ms;
  scanner_->addRule(late);
  scanner_->addRule(answerRule({0x7A, 0x02}, {0x66, 0x02}));
  Connection connection(device_, readStreamSettings(propertyStore()));
  DeviceStream& stream = connection.stream();
  ASSERT_EQ(stream.ScannerEndpointOpen(), "");
  Bytes answer;
  ASSERT_GT(stream.BytesWrite({0x7A, 0x01}), 0);
  EXPECT_EQ(stream.BytesRead(100, answer), 0);
  std::this_thread::sleep_for(400ms);  // the late report arrives meanwhile
  ASSERT_GT(stream.BytesWrite({0x7A, 0x02}), 0);
  ASSERT_EQ(stream.BytesRead(2000, answer), 64);
  EXPECT_EQ(answer[0], 0x66);
  stream.close();
  EXPECT_TRUE(contains(traffic(), "Dropped 64 stale bytes\n"));
}

TEST_F(UsbOemStream, AnIhsAnswerOfMoreThan64KiBIsPoorlyFormatted) {
  Bytes reports;
  for (int k = 0; k < 1200; ++k) {
    Bytes report{0x30, static_cast<std::uint8_t>(k), 0x00, 59, 0x01};  // never the last report
    report.resize(64, 0x41);
    reports.insert(reports.end(), report.begin(), report.end());
  }
  scanner_->addRule(answerRule(test::programRequest(LinkKind::UsbOem, Information, 0), reports));
  IHS query(device_, {}, propertyStore());
  ASSERT_TRUE(query.stream().ScannerEndpointOpen().empty());
  EXPECT_EQ(query.ihs(Information, 0).message(), "Poorly formatted data");
  EXPECT_TRUE(query.data().rawData[Information].empty());
  query.stream().close();
  const std::string text = traffic();
  EXPECT_TRUE(contains(text, "[ error! ] IHS answer longer than 65536 bytes.\n"));
  EXPECT_FALSE(contains(text, "IHS timeout exceeded."));
}

// A scanner unplugged while its answer is due ends the wait at once, whether the owner was
// waiting for the answer itself or had given up and left the reader collecting: every read
// after it ends at once too, the traffic log says once that the device is gone, a write fails,
// and the reader and the owner still never call hidapi at once.
TEST_F(UsbOemStream, AScannerThatVanishesEndsTheWaitAtOnce) {
  constexpr int kLongWaitMs = 120000;
  struct Case {
    const char* name;
    std::chrono::milliseconds vanishAfter;
    int firstWaitMs;  // the owner's first wait: the whole time, or given up before the scanner goes
  };
  const Case cases[] = {{"while the owner waits", 0ms, kLongWaitMs}, {"while the reader collects", 300ms, 50}};
  const int before = overlappingCalls();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zentup::test::LogFiles logs{zentup::test::LogFiles::Which::TrafficOnly};
    scanner_.reset();
    ScannerConfig config;
    config.kind = LinkKind::UsbOem;
    scanner_ = std::make_unique<zentup::test::UsbOemScanner>(config);
    ASSERT_EQ(scanner_->startOnHidSocket(), "");
    Rule unplugged = vanishRule({0x7A, 0x03});
    unplugged.answer = {vanishing(c.vanishAfter)};
    scanner_->addRule(unplugged);
    Connection connection(device_, readStreamSettings(propertyStore()));
    DeviceStream& stream = connection.stream();
    ASSERT_EQ(stream.ScannerEndpointOpen(), "");
    ASSERT_GT(stream.BytesWrite({0x7A, 0x03}), 0);
    Bytes nothing;
    EXPECT_EQ(stream.BytesRead(c.firstWaitMs, nothing), 0);
    std::this_thread::sleep_for(2 * c.vanishAfter);  // the scanner goes while the reader collects
    EXPECT_EQ(stream.BytesRead(kLongWaitMs, nothing), 0);
    EXPECT_TRUE(stream.deviceGone());
    EXPECT_EQ(stream.BytesWrite({0x7A, 0x04}), 0);
    stream.close();
    const std::string text = zentup::test::readFile(logs.trafficPath());
    EXPECT_TRUE(contains(text, "\nDeviceStream::BytesRead: the device is gone (hang-up); nothing more can be read.\n"))
        << text;
    EXPECT_TRUE(contains(text, "DeviceStream::UsbBytesWrite_windows failure.")) << text;
  }
  EXPECT_EQ(overlappingCalls() - before, 0);
}

}  // namespace
}  // namespace zentup::vscanner
