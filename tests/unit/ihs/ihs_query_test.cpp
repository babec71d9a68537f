// The IHS object against a virtual scanner on a pseudo-terminal: requests, readers and the
// complete queries with their reports.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config/property_store.h"
#include "config/software_id_map.h"
#include "ihs/ihs.h"
#include "logging/process_logs.h"
#include "support/contains.h"
#include "support/log_files.h"
#include "support/temp_folder.h"
#include "protocol/link_framing.h"
#include "vscanner/virtual_scanner.h"

namespace zentup {
namespace {

using namespace std::chrono_literals;
using test::contains;
using test::readFile;
using vscanner::AnswerChunk;
using vscanner::LinkKind;
using vscanner::Rule;
using vscanner::VirtualScanner;

Bytes text(const std::string& value) { return Bytes(value.begin(), value.end()); }

// Wraps a value as one field, for example "T41" becomes 02 'T' '4' '1' 03.
Bytes field(const std::string& value) {
  Bytes bytes{0x02};
  bytes.insert(bytes.end(), value.begin(), value.end());
  bytes.push_back(0x03);
  return bytes;
}

// Joins the fields and adds a last byte, 04 by default. Passing 0x03 instead leaves the answer
// without its end byte.
Bytes fields(const std::vector<std::string>& values, std::uint8_t last = 0x04) {
  Bytes bytes;
  for (const std::string& value : values) {
    const Bytes one = field(value);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  bytes.push_back(last);
  return bytes;
}

// Every chunk of the answer gets the same gap.
Rule rule(const Bytes& request, std::vector<Bytes> chunks, std::chrono::milliseconds gap = 0ms) {
  Rule r;
  r.request = request;
  for (Bytes& chunk : chunks) r.answer.push_back(AnswerChunk{std::move(chunk), gap});
  return r;
}

class IhsOverPty : public ::testing::Test {
 protected:
  void SetUp() override {
    // ihs_timeout, the service-port buffer size, the time scale and one model pattern. HQ73 makes
    // the M value HQ7312345678 read as model "7300q LT".
    test::writeFile(logs_.folder().file("properties.json"),
                    R"({"ihs_timeout": 1000, "ServicePortBufferSize": 4096, "dev": {"time_scale_percent": 1},
                        "Models": {"7300q LT": {"Patterns": ["HQ73"]}}})");
    ASSERT_TRUE(propertyStore().load(logs_.folder().file("properties.json")));
    // Missing-profile reports are turned off for these tests.
    propertyStore().setMissingReport(&summaryLog(), false);
    ASSERT_TRUE(logs_.opened());
  }
  void TearDown() override {
    // The scanner stops before the fixture's logs and temporary folder go.
    scanner_.reset();
    propertyStore().setMissingReport(&summaryLog(), true);  // the process-wide default again
  }

  // Starts a scanner of the kind; the device under test is built on its port.
  void startScanner(LinkKind kind, std::uint8_t suffix = 0x0D) {
    vscanner::ScannerConfig config;
    config.kind = kind;
    config.serial.suffix = suffix;
    // A new scanner replaces any earlier one, as the loop over cases below needs.
    scanner_ = std::make_unique<VirtualScanner>(config);
    ASSERT_EQ(scanner_->start(), "");
  }

  std::unique_ptr<Device> serialDevice() {
    auto device = std::make_unique<SerialDevice>(SerialParameters{});
    // The name also names the report file, here Front.PRF.
    device->setName("Front");
    device->setPath(scanner_->devicePath());
    return device;
  }

  std::unique_ptr<Device> singleCableDevice() {
    SingleCableParameters line;
    line.prefix = 0x02;
    line.suffix = 0x0D;
    auto device = std::make_unique<SingleCableDevice>(line);
    device->setName("Cable");
    device->setPath(scanner_->devicePath());
    return device;
  }

  std::unique_ptr<Device> servicePortDevice() {
    ServicePortParameters line;
    line.prefix = 0x53;
    line.suffix = 0x03;
    auto device = std::make_unique<ServicePortDevice>(line);
    device->setName("Service");
    device->setPath(scanner_->devicePath());
    return device;
  }

  void answerSerialQueries() {
    // The i, h and s requests each get a set of fields ending with 04.
    scanner_->addRule(rule(text("i"), {fields({"MHQ7312345678", "R1234", "A0AB1", "SXYZ42", "h0"})}));
    scanner_->addRule(rule(text("h"), {fields({"T41", "L0"})}));
    scanner_->addRule(rule(text("s"), {fields({"G1200", "!Stat!Scans!77"})}));
  }

  std::string trafficText() const { return logs_.trafficText(); }
  // Reports are read from <name>.PRF in the fixture's folder.
  std::string report(const std::string& name) const { return readFile(logs_.folder().file(name + ".PRF")); }

  test::LogFiles logs_;
  std::unique_ptr<VirtualScanner> scanner_;
};

// Only request bytes are built here; no port is opened. The bytes depend on the device kind and
// the device index, and the USB-OEM requests have 11 bytes.
TEST(IhsRequests, PerKindAndDeviceIndex) {
  SerialDevice serial(SerialParameters{});
  IHS rs232(serial, {}, propertyStore());
  EXPECT_EQ(rs232.link()->ihsRequest(0, Information), text("i"));
  EXPECT_EQ(rs232.link()->ihsRequest(0, Statistics), text("s"));
  EXPECT_EQ(rs232.link()->ihsRequest(2, Health), (Bytes{0x50, 0x02, 0x68, 0x32}));
  EXPECT_EQ(rs232.link()->ihsResetRequest(), text("R"));

  SingleCableParameters line;
  line.prefix = 0x02;
  line.suffix = 0x03;
  line.blockCheck = true;
  SingleCableDevice cable(line);
  IHS sc(cable, {}, propertyStore());
  EXPECT_EQ(sc.link()->ihsRequest(0, Information), (Bytes{0x02, 0x33, 0x70, 0x3C, 0x03, 0x7C}));
  EXPECT_EQ(sc.link()->ihsRequest(2, Health), SingleCableFrame(ScAttachedHealth, line, 2));
  EXPECT_EQ(sc.link()->ihsResetRequest(), SingleCableFrame(ScReset, line, 0));

  UsbOemDevice oem(0x4B00, true);
  IHS usb(oem, {}, propertyStore());
  EXPECT_EQ(usb.link()->ihsRequest(0, Health), (Bytes{0x30, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(usb.link()->ihsRequest(1, Statistics), (Bytes{0x30, 0x00, 0x77, 0x31, 0x03, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(usb.link()->ihsResetRequest(), (Bytes{0x00, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(IhsOverPty, SerialQueryParsesIdentityAndWritesTheReport) {
  startScanner(LinkKind::Rs232);
  answerSerialQueries();
  auto device = serialDevice();
  IHS query(*device, QuerySettings{{}, &softwareIdMap(), false}, propertyStore());
  // IHSQuery asks for Information, Health and Statistics, as the request log line and the report's
  // statistic show.
  ASSERT_EQ(query.IHSQuery().message(), "");
  // FieldGet gives the value without its key letter: the field "MHQ7312345678" under M reads
  // "HQ7312345678".
  EXPECT_EQ(query.FieldGet("M"), "HQ7312345678");
  EXPECT_EQ(query.FieldGet("R"), "1234");
  EXPECT_EQ(query.FieldGet("A"), "0AB1");
  EXPECT_EQ(query.FieldGet("h"), "0");
  EXPECT_EQ(query.FieldNameGet("R"), "FirmwareRevision");
  EXPECT_EQ(query.FieldGet("!Mod"), "7300q LT");
  EXPECT_EQ(query.FieldGet("!Dev"), "Handheld Scanner");
  const std::string prf = report("Front");
  EXPECT_TRUE(contains(prf, "# Information Raw Data    : 02 4d 48 51 37 33"));
  EXPECT_TRUE(contains(prf, "TopModelNumber = HQ7312345678\n"));
  EXPECT_TRUE(contains(prf, "Statistic_Scans = 77\n"));
  EXPECT_TRUE(contains(prf, "# End of data\n"));
  EXPECT_TRUE(contains(trafficText(), "[ info ] Requesting Statistics\n"));
  // The reader has stopped once the query returns.
  EXPECT_FALSE(query.stream().readerRunning());
}

TEST_F(IhsOverPty, ChunkedAnswerIsCollectedUpToTheEndOfTransmission) {
  startScanner(LinkKind::Rs232);
  const Bytes information = fields({"MHQ73000", "R0007", "A1"});
  // Three chunks 80 ms apart, where the last chunk holds the 04 followed by one more byte, 0x55.
  scanner_->addRule(rule(text("i"), {Bytes(information.begin(), information.begin() + 4),
                                     Bytes(information.begin() + 4, information.end() - 1),
                                     Bytes{0x04, 0x55}},
                         80ms));
  auto device = serialDevice();
  IHS query(*device, {}, propertyStore());
  // Tests that call ihs() directly first run PRFDataInit and open the endpoint.
  ASSERT_EQ(query.PRFDataInit().message(), "");
  ASSERT_TRUE(query.stream().ScannerEndpointOpen().empty());
  // What follows the 04 in its chunk stays, and then the answer no longer ends with 04.
  EXPECT_EQ(query.ihs(Information, 0).message(), "Poorly formatted data");
  Bytes expected = information;
  expected.push_back(0x55);
  // The raw data keeps the trailing 0x55, so it no longer ends with 04.
  EXPECT_EQ(query.data().rawData[Information], expected);
  scanner_->clearRules();
  // Two chunks, 120 ms apart, ending with the 04, are accepted.
  scanner_->addRule(rule(text("i"), {Bytes(information.begin(), information.begin() + 6),
                                     Bytes(information.begin() + 6, information.end())},
                         120ms));
  EXPECT_EQ(query.ihs(Information, 0).message(), "");
  EXPECT_EQ(query.FieldGet("R"), "0007");
}

TEST_F(IhsOverPty, SerialAnswerWithoutEndOfTransmissionIsNoResponse) {
  startScanner(LinkKind::Rs232);
  // The answer ends with 03 instead of 04, so it never completes. It times out and is reported as
  // no response.
  scanner_->addRule(rule(text("i"), {fields({"MHQ73"}, 0x03)}));
  auto device = serialDevice();
  IHS query(*device, {}, propertyStore());
  EXPECT_EQ(query.IHSQuery().message(), "Failed to query Information.");
  const std::string traffic = trafficText();
  EXPECT_TRUE(contains(traffic, "[ error! ] IHS timeout exceeded.\n"));
  EXPECT_TRUE(contains(traffic, "error: No response from device.\n"));
}

TEST_F(IhsOverPty, AnAnswerThatDoesNotEndIsPoorlyFormatted) {
  struct Case {
    const char* name;
    LinkKind kind;
    std::vector<Bytes> pieces;
    std::chrono::milliseconds gap;
    const char* line;
  };
  // With "ihs_timeout" 1000 at 1 % an answer may arrive for 1000 ms from its first chunk on.
  const Bytes endless(70000, 0x41);
  const Bytes oneField{0x02, 0x54, 0x34, 0x31, 0x03};  // T41
  const Case cases[] = {
      {"RS-232, more than 64 KiB", LinkKind::Rs232, {endless}, 0ms,
       "[ error! ] IHS answer longer than 65536 bytes.\n"},
      {"RS-232, a field every 40 ms", LinkKind::Rs232, std::vector<Bytes>(60, oneField), 40ms,
       "[ error! ] IHS answer still arriving after 1000 ms.\n"},
      {"single cable, more than 64 KiB", LinkKind::SingleCable, {endless}, 0ms,
       "[ error! ] IHS answer longer than 65536 bytes.\n"},
  };
  for (const Case& c : cases) {
    // Each case starts on an empty traffic log, so its lines are checked alone.
    ASSERT_TRUE(logs_.reopenTraffic());
    startScanner(c.kind);
    auto device = c.kind == LinkKind::SingleCable ? singleCableDevice() : serialDevice();
    IHS query(*device, {}, propertyStore());
    ASSERT_EQ(query.PRFDataInit().message(), "");
    ASSERT_TRUE(query.stream().ScannerEndpointOpen().empty());
    // The rule is built from the link's own request, so it matches whichever kind the case uses.
    scanner_->addRule(rule(query.link()->ihsRequest(0, Information), c.pieces, c.gap));
    EXPECT_EQ(query.ihs(Information, 0).message(), "Poorly formatted data") << c.name;
    EXPECT_TRUE(query.data().rawData[Information].empty()) << c.name;
    const std::string traffic = trafficText();
    EXPECT_TRUE(contains(traffic, c.line)) << c.name;
    EXPECT_FALSE(contains(traffic, "IHS timeout exceeded.")) << c.name;
  }
}

TEST_F(IhsOverPty, AnAnswerThatComesAfterItsTimeOutIsNotTakenForTheNextOne) {
  // A reader that is never suspended queues what comes after the reader gave up.
  test::writeFile(logs_.folder().file("properties.json"),
                  R"({"ihs_timeout": 300, "suspend_ms": 0, "dev": {"time_scale_percent": 1}})");
  ASSERT_TRUE(propertyStore().load(logs_.folder().file("properties.json")));
  startScanner(LinkKind::Rs232);
  const Bytes information = fields({"M981000", "R0007"});
  // The answer comes 450 ms after the request, later than the 300 ms timeout. The 400 ms sleep
  // lets it arrive before the Health request, since 300 + 400 is more than 450.
  scanner_->addRule(rule(text("i"), {information}, 450ms));
  scanner_->addRule(rule(text("h"), {fields({"T41", "L0"})}));
  auto device = serialDevice();
  IHS query(*device, {}, propertyStore());
  ASSERT_EQ(query.PRFDataInit().message(), "");
  ASSERT_TRUE(query.stream().ScannerEndpointOpen().empty());
  EXPECT_EQ(query.ihs(Information, 0).message(), "No response from device.");
  std::this_thread::sleep_for(400ms);  // the Information answer arrives meanwhile
  EXPECT_EQ(query.ihs(Health, 0).message(), "");
  const FieldMap& health = query.data().results[Health];
  ASSERT_EQ(health.count("T"), 1u);
  EXPECT_EQ(health.at("T").front().rawValue, "41");
  // The late Information bytes are dropped and counted, not parsed as part of Health.
  EXPECT_EQ(health.count("M"), 0u);
  EXPECT_TRUE(contains(trafficText(), "Dropped " + std::to_string(information.size()) + " stale bytes\n"));
}

TEST_F(IhsOverPty, AnsweringInformationButNotHealthWritesNoReport) {
  startScanner(LinkKind::Rs232);
  scanner_->addRule(rule(text("i"), {fields({"MHQ73"})}));
  auto device = serialDevice();
  IHS query(*device, {}, propertyStore());
  // Information is answered but Health is not, so no Front.PRF is written.
  EXPECT_EQ(query.IHSQuery().message(), "Failed to query Health");
  EXPECT_FALSE(test::fileExists(logs_.folder().file("Front.PRF")));
}

TEST_F(IhsOverPty, SingleCableAnswersLoseTheirFrame) {
  startScanner(LinkKind::SingleCable);
  auto device = singleCableDevice();
  IHS query(*device, {}, propertyStore());
  ASSERT_EQ(query.PRFDataInit().message(), "");
  ASSERT_TRUE(query.stream().ScannerEndpointOpen().empty());
  const Bytes information = SingleCableFrame(ScInformation, *device, 0);
  // The answer holds only the three bytes before the data and the 0D suffix, so it counts as no
  // response.
  scanner_->addRule(rule(information, {Bytes{0x02, 0x33, 0x30, 0x01, 0x0D}}));
  EXPECT_EQ(query.ihs(Information, 0).message(), "No response from device.");
  scanner_->clearRules();
  scanner_->addRule(rule(information, {Bytes{0x02, 0x33, 0x30, 0x01, 0x41, 0x39, 0x04, 0x0D}}));
  EXPECT_EQ(query.ihs(Information, 0).message(), "");
  // The raw data keeps what follows those first three bytes and loses the 0D suffix.
  EXPECT_EQ(query.data().rawData[Information], (Bytes{0x01, 0x41, 0x39, 0x04}));
  EXPECT_EQ(query.FieldGet("A"), "9");
  scanner_->clearRules();
  scanner_->addRule(rule(information, {Bytes{0x02, 0x33, 0x30, 0x01, 0x41, 0x0D}}));
  EXPECT_EQ(query.ihs(Information, 0).message(), "");
  // 01 A without 04 is accepted, because a leading 01 is enough, and A then has no value.
  EXPECT_EQ(query.data().rawData[Information], (Bytes{0x01, 0x41}));
  EXPECT_EQ(query.FieldGet("A"), "");
}

TEST_F(IhsOverPty, AttachedDevicesGetReportsOfTheirOwn) {
  startScanner(LinkKind::Rs232);
  auto device = serialDevice();
  IHS none(*device, {}, propertyStore());
  // Index 0 names no attached device, so nothing is sent and the outcome is empty.
  EXPECT_EQ(none.AttachedIHSQuery(0).message(), "");
  EXPECT_EQ(scanner_->recording().requestCount(), 0u);

  scanner_->addRule(rule(Bytes{0x50, 0x02, 0x69, 0x31}, {fields({"M332000", "R0101"})}));
  scanner_->addRule(rule(Bytes{0x50, 0x02, 0x68, 0x31}, {fields({"T30"})}));
  IHS attached(*device, {}, propertyStore());
  // Attached device 1 answers Information and Health but not Statistics. The missing answer is
  // logged, the outcome stays empty, and only FrontAttached1.PRF is written.
  EXPECT_EQ(attached.AttachedIHSQuery(1).message(), "");
  EXPECT_TRUE(contains(report("FrontAttached1"), "FirmwareRevision = 0101\n"));
  EXPECT_TRUE(contains(trafficText(), "error: No response from device.\n"));
  EXPECT_FALSE(test::fileExists(logs_.folder().file("Front.PRF")));
}

Bytes versionReply(std::uint32_t bufferSize) {
  Bytes payload(60, 0x20);
  // Bytes 56 to 59 of the packet are payload bytes 51 to 54 (after 82 and the length).
  payload[51] = static_cast<std::uint8_t>(bufferSize >> 24);
  payload[52] = static_cast<std::uint8_t>(bufferSize >> 16);
  payload[53] = static_cast<std::uint8_t>(bufferSize >> 8);
  payload[54] = static_cast<std::uint8_t>(bufferSize);
  Bytes packet = ServicePortPacket({}, payload);
  packet[0] = 0x82;
  packet.back() = static_cast<std::uint8_t>(packet.back() - 1);
  return packet;
}

Bytes informationReply() {
  // The payload starts with 01, followed by the fields and a final 04.
  Bytes payload = {0x01};
  const Bytes body = fields({"M5512345", "R2001", "A77", "Z"});
  payload.insert(payload.end(), body.begin(), body.end());
  Bytes packet = ServicePortPacket({}, payload);
  packet[0] = 0x82;
  packet.back() = static_cast<std::uint8_t>(packet.back() - 1);
  return packet;
}

TEST_F(IhsOverPty, VersionQueryLearnsTheBufferSizeAndInformation) {
  startScanner(LinkKind::ServicePort, 0x03);
  scanner_->addRule(rule(ServicePortPacket({0x01, 0x1B}), {versionReply(65536)}));
  scanner_->addRule(rule(ServicePortPacket({0x01, 0x1C}), {informationReply()}));
  auto device = servicePortDevice();
  IHS query(*device, {}, propertyStore());
  EXPECT_EQ(query.VersionQuery().message(), "");
  // The device offers 65536 and the property allows 4096, so 4096 is used. Later it offers 1024,
  // which is used. In both cases the smaller value is kept.
  EXPECT_EQ(device->servicePortParameters()->bufferSize, 4096);
  EXPECT_EQ(query.FieldGet("R"), "2001");
  EXPECT_TRUE(contains(trafficText(), "[ info ] Setting service port buffer size to: 4096\n"));
  // The Information reply to the second request fills the fields and the report.
  EXPECT_TRUE(test::fileExists(logs_.folder().file("Service.PRF")));

  scanner_->clearRules();
  scanner_->addRule(rule(ServicePortPacket({0x01, 0x1B}), {versionReply(1024)}));
  scanner_->addRule(rule(ServicePortPacket({0x01, 0x1C}), {informationReply()}));
  IHS again(*device, {}, propertyStore());
  EXPECT_EQ(again.VersionQuery().message(), "");
  EXPECT_EQ(device->servicePortParameters()->bufferSize, 1024);
}

TEST_F(IhsOverPty, VersionQueryAndResetReportSyn) {
  startScanner(LinkKind::ServicePort, 0x03);
  // A single 0x16 reply makes both VersionQuery and DeviceReset report SYN as a not-ready outcome.
  scanner_->addRule(rule(ServicePortPacket({0x01, 0x1B}), {Bytes{0x16}}));
  scanner_->addRule(rule(ServicePortPacket({0x00, 0x1A}), {Bytes{0x16}}));
  auto device = servicePortDevice();
  IHS query(*device, {}, propertyStore());
  const Outcome version = query.VersionQuery();
  EXPECT_EQ(version.message(), "SYN");
  EXPECT_TRUE(version.isNotReady());
  const Outcome reset = query.DeviceReset();
  EXPECT_EQ(reset.message(), "SYN");
  EXPECT_TRUE(reset.isNotReady());
}

TEST_F(IhsOverPty, ShortVersionReplyLeavesTheBufferSize) {
  startScanner(LinkKind::ServicePort, 0x03);
  // A lone 06 is too short to hold a buffer size. It is logged, and the query still succeeds with
  // the size unchanged.
  scanner_->addRule(rule(ServicePortPacket({0x01, 0x1B}), {Bytes{0x06}}));
  scanner_->addRule(rule(ServicePortPacket({0x01, 0x1C}), {informationReply()}));
  auto device = servicePortDevice();
  IHS query(*device, {}, propertyStore());
  EXPECT_EQ(query.VersionQuery().message(), "");
  EXPECT_EQ(device->servicePortParameters()->bufferSize, 200000);
  EXPECT_TRUE(contains(trafficText(), "Error, unexpected response\n"));
}

TEST_F(IhsOverPty, ResetWithoutAnswerIsNoResponse) {
  startScanner(LinkKind::Rs232);
  auto device = serialDevice();
  IHS query(*device, {}, propertyStore());
  EXPECT_EQ(query.DeviceReset().message(), "No response from device.");
  // A reply with 06 and 04 is enough for the reset. A new IHS object makes the second attempt.
  scanner_->addRule(rule(text("R"), {Bytes{0x06, 0x04}}));
  IHS again(*device, {}, propertyStore());
  EXPECT_EQ(again.DeviceReset().message(), "");
}

TEST_F(IhsOverPty, MissingPortFailsToOpen) {
  startScanner(LinkKind::Rs232);
  auto device = serialDevice();
  // The path names no device, so all three operations fail at opening.
  device->setPath(logs_.folder().file("no-such-port"));
  IHS query(*device, {}, propertyStore());
  EXPECT_EQ(query.IHSQuery().message(), "Failed to open endpoint.");
  EXPECT_EQ(query.VersionQuery().message(), "Failed to open endpoint.");
  EXPECT_EQ(query.DeviceReset().message(), "Failed to open endpoint.");
}

TEST_F(IhsOverPty, DataSetOutOfRangeSendsNothing) {
  startScanner(LinkKind::Rs232);
  auto device = serialDevice();
  IHS query(*device, {}, propertyStore());
  ASSERT_TRUE(query.stream().ScannerEndpointOpen().empty());
  // Set 3 is refused before any request is written; the request count stays 0.
  EXPECT_EQ(query.ihs(3, 0).message(), "Error!");
  query.stream().close();
  EXPECT_EQ(scanner_->recording().requestCount(), 0u);
}

}  // namespace
}  // namespace zentup
