// The "scanner" object of a description, the options that change it, and the shipped
// scanner descriptions.

#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "vscanner/description.h"
#include "vscanner/scanner_json.h"

namespace zentup::vscanner {
namespace {

using namespace std::chrono_literals;
using Fields = std::vector<std::string>;

// Tests how parseDescription reads the optional "scanner" object and its "update" settings. It
// also covers how parseCommandLine combines a scanner file, a description file and scanner
// options, and checks that the shipped descriptions load with the identities they promise. Both
// parsers return an empty string on success and a complaint otherwise; the refusal tests match
// that complaint as a substring, so messages may carry more text. kScannerDescription sets each
// scanner key once and serves both as parsed text and as a description file on disk.
const char* kScannerDescription = R"({
  "link": "RS-232",
  "scanner": {
    "modelNumber": "FB9005302100", "firmwareRevision": "3306", "applicationId": "FB90APP-0331",
    "configurationId": "CF000112", "serialNumber": "19221F0077",
    "information": [ "D2021-11-02", "VS2.14" ], "health": [ "T41" ], "statistics": [ "!Stat!Scans!7" ],
    "attached": [ { "modelNumber": "HQ7312345679", "health": [ "T29" ] } ],
    "servicePortBufferSize": "0x20000", "synCount": 2, "answerDelayMs": 40, "silent": true
  }
})";

// Every scanner key is read into its field. servicePortBufferSize arrives as the hex text
// "0x20000" and becomes the number 0x20000, and answerDelayMs 40 becomes a 40 ms duration.
TEST(ScannerDescription, ReadsEveryScannerSetting) {
  ScannerDescription description;
  ASSERT_EQ(parseDescription(kScannerDescription, description), "");
  ASSERT_TRUE(description.scanner.has_value());
  const ScannerBehaviour& scanner = *description.scanner;
  EXPECT_EQ(scanner.device.modelNumber, "FB9005302100");
  EXPECT_EQ(scanner.device.firmwareRevision, "3306");
  EXPECT_EQ(scanner.device.applicationId, "FB90APP-0331");
  EXPECT_EQ(scanner.device.configurationId, "CF000112");
  EXPECT_EQ(scanner.device.serialNumber, "19221F0077");
  EXPECT_EQ(scanner.device.information, (Fields{"D2021-11-02", "VS2.14"}));
  EXPECT_EQ(scanner.device.health, Fields{"T41"});
  EXPECT_EQ(scanner.device.statistics, Fields{"!Stat!Scans!7"});
  ASSERT_EQ(scanner.attached.size(), 1u);
  EXPECT_EQ(scanner.attached[0].modelNumber, "HQ7312345679");
  EXPECT_EQ(scanner.attached[0].health, Fields{"T29"});
  EXPECT_EQ(scanner.servicePortBufferSize, 0x20000u);
  EXPECT_EQ(scanner.synCount, 2);
  EXPECT_EQ(scanner.answerDelay, 40ms);
  EXPECT_TRUE(scanner.silent);

  // A description with no "scanner" key leaves the optional empty instead of filling it with
  // defaults.
  ScannerDescription without;
  ASSERT_EQ(parseDescription(R"({"link": "RS-232"})", without), "");
  EXPECT_FALSE(without.scanner.has_value());
}

TEST(ScannerDescription, RefusesWhatItDoesNotUnderstand) {
  struct Case {
    const char* json;
    const char* complaint;
  };
  // Ten attached entries are refused, one more than the limit of 9. Attached devices are counted
  // from 1 in messages, and "0x100000000", one past the 32-bit range, gets the same complaint as a
  // non-number.
  const Case cases[] = {
      {R"({"scanner": {"model": "1"}})", "unknown key \"model\" in the scanner"},
      {R"({"scanner": {"health": "T41"}})", "\"health\" must be a list of texts"},
      {R"({"scanner": {"health": ["T41", 7]}})", "\"health\" must be a list of texts"},
      {R"({"scanner": {"attached": [ {"synCount": 1} ]}})", "unknown key \"synCount\" in an attached device"},
      {R"({"scanner": {"attached": [{},{},{},{},{},{},{},{},{},{}]}})", "at most 9 devices"},
      {R"({"scanner": {"statistics": ["G\u00035"]}})", "a control character in"},
      {R"({"scanner": {"attached": [ {"information": [""]} ]}})", "an empty field in attached device 1"},
      {R"({"scanner": {"servicePortBufferSize": "0x100000000"}})", "\"servicePortBufferSize\" must be a number"},
      {R"({"scanner": []})", "the scanner must be an object"},
  };
  // Each case uses a fresh description so that a failed parse cannot leak state into the next one.
  for (const Case& test : cases) {
    ScannerDescription description;
    EXPECT_NE(parseDescription(test.json, description).find(test.complaint), std::string::npos) << test.json;
  }
}

TEST(ScannerDescription, ReadsHowTheScannerTakesFirmware) {
  ScannerDescription description;
  ASSERT_EQ(parseDescription(R"({
    "link": "USB-OEM", "servicePort": true,
    "scanner": { "update": {
      "restartDelayMs": 50, "instantAck": true,
      "recordAnswers": [ { "record": 5, "answer": "NAK", "times": 2 }, { "record": 9, "answer": "SILENT" },
                         { "record": 12, "answer": "VANISH" } ],
      "blockAnswer": "0x15", "alternativeTransfer": true, "alternativeFails": true,
      "statusReplies": [ "PROGRESS", "" ],
      "afterUpdate": { "firmwareRevision": "0999", "configurationId": "CF1" } } }
  })",
                             description),
            "");
  // servicePort is a top-level flag and lands in config, not in the scanner.
  EXPECT_TRUE(description.config.servicePort);
  const UpdateBehaviour& update = description.scanner->update;
  EXPECT_EQ(update.restartDelay, 50ms);
  EXPECT_TRUE(update.instantAck);
  ASSERT_EQ(update.recordAnswers.size(), 3u);
  EXPECT_EQ(update.recordAnswers[0].record, 5);
  EXPECT_EQ(update.recordAnswers[0].answer, RecordAnswer::Nak);
  EXPECT_EQ(update.recordAnswers[0].times, 2);
  EXPECT_EQ(update.recordAnswers[1].answer, RecordAnswer::Silent);
  // A record answer without "times" defaults to 1.
  EXPECT_EQ(update.recordAnswers[1].times, 1);
  EXPECT_EQ(update.recordAnswers[2].answer, RecordAnswer::Vanish);
  EXPECT_EQ(update.blockAnswer, 0x15);
  EXPECT_TRUE(update.alternativeTransfer);
  EXPECT_TRUE(update.alternativeFails);
  EXPECT_EQ(update.statusReplies, (Fields{"PROGRESS", ""}));
  // afterUpdate gives only firmwareRevision and configurationId, so the middle field of the
  // identity stays empty.
  EXPECT_EQ(update.afterUpdate, (FirmwareIdentity{"0999", "", "CF1"}));

  // An empty scanner object gets the default update: three PROGRESS replies, then "SUCCESS\n",
  // with instantAck off.
  ScannerDescription plain;
  ASSERT_EQ(parseDescription(R"({"scanner": {}})", plain), "");
  EXPECT_EQ(plain.scanner->update.statusReplies, (Fields{"PROGRESS", "PROGRESS", "PROGRESS", "SUCCESS\n"}));
  EXPECT_FALSE(plain.scanner->update.instantAck);
}

TEST(ScannerDescription, RefusesUpdateSettingsItDoesNotUnderstand) {
  struct Case {
    const char* json;
    const char* complaint;
  };
  // blockAnswer 256 is refused while 0x15 is accepted, so the value must fit in one byte. A record
  // answer needs a record number of 1 or more, and servicePort must be a real boolean, not 1.
  const Case cases[] = {
      {R"({"scanner": {"update": {"restart": 1}}})", "unknown key \"restart\" in \"update\""},
      {R"({"scanner": {"update": {"recordAnswers": [ {"record": 2, "answer": "ENQ"} ]}}})", "must be ACK, NAK"},
      {R"({"scanner": {"update": {"recordAnswers": [ {"answer": "NAK"} ]}}})", "needs a \"record\" from 1"},
      {R"({"scanner": {"update": {"blockAnswer": 256}}})", "\"blockAnswer\" must be a number"},
      {R"({"scanner": {"update": {"afterUpdate": {"revision": "1"}}}})", "unknown key \"revision\""},
      {R"({"servicePort": 1})", "\"servicePort\" must be true or false"},
  };
  for (const Case& test : cases) {
    ScannerDescription description;
    EXPECT_NE(parseDescription(test.json, description).find(test.complaint), std::string::npos) << test.json;
  }
}

TEST(ScannerCommandLine, UpdateOptionsChangeTheScanner) {
  zentup::test::TempFolder folder;
  // A scanner file holds the scanner object's keys directly, with no "scanner" wrapper around
  // them.
  zentup::test::writeFile(folder.file("scanner.json"), R"({ "modelNumber": "HQ7312345678" })");
  CommandLine commandLine;
  ASSERT_EQ(parseCommandLine({"--link", "USB-OEM", "--service-port", "--scanner", folder.file("scanner.json"),
                              "--instant-ack", "--restart-delay", "75", "--alternative-transfer"},
                             commandLine),
            "");
  EXPECT_TRUE(commandLine.description.config.servicePort);
  const UpdateBehaviour& update = commandLine.description.scanner->update;
  EXPECT_TRUE(update.instantAck);
  EXPECT_EQ(update.restartDelay, 75ms);
  EXPECT_TRUE(update.alternativeTransfer);

  // Update options only modify an existing scanner, so without --scanner or --description they are
  // refused.
  CommandLine withoutScanner;
  EXPECT_NE(parseCommandLine({"--instant-ack"}, withoutScanner).find("need a scanner"), std::string::npos);
}

// --vanish-at-record goes in front of the scripted answers, so that it wins for its record.
TEST(ScannerCommandLine, VanishAtRecordScriptsTheRecordFirst) {
  zentup::test::TempFolder folder;
  zentup::test::writeFile(folder.file("scanner.json"),
                          R"({ "update": { "recordAnswers": [ { "record": 7, "answer": "NAK" } ] } })");
  CommandLine commandLine;
  ASSERT_EQ(parseCommandLine({"--scanner", folder.file("scanner.json"), "--vanish-at-record", "7"}, commandLine), "");
  const std::vector<ScriptedRecordAnswer>& answers = commandLine.description.scanner->update.recordAnswers;
  // The option's answer is placed in front of the file's answer for the same record 7, and the
  // file's NAK is kept behind it, not replaced.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].record, 7);
  EXPECT_EQ(answers[0].answer, RecordAnswer::Vanish);
  EXPECT_EQ(answers[1].answer, RecordAnswer::Nak);

  // Record numbers start at 1, so both 0 and a non-number are refused.
  for (const char* refused : {"0", "many"}) {
    CommandLine bad;
    EXPECT_NE(parseCommandLine({"--scanner", folder.file("scanner.json"), "--vanish-at-record", refused}, bad)
                  .find("--vanish-at-record takes"),
              std::string::npos)
        << refused;
  }
  CommandLine withoutScanner;
  EXPECT_NE(parseCommandLine({"--vanish-at-record", "3"}, withoutScanner).find("need a scanner"), std::string::npos);
}

TEST(ScannerCommandLine, ScannerFileAndOptionsChangeTheScanner) {
  zentup::test::TempFolder folder;
  zentup::test::writeFile(folder.file("description.json"), kScannerDescription);
  zentup::test::writeFile(folder.file("scanner.json"), R"({ "modelNumber": "PS5500210345", "synCount": 3 })");

  CommandLine fromDescription;
  // Options override the description file: --syn 1 replaces the description's synCount 2, while
  // the model number comes through unchanged.
  ASSERT_EQ(parseCommandLine({"--description", folder.file("description.json"), "--syn", "1", "--answer-delay", "5"},
                             fromDescription),
            "");
  EXPECT_EQ(fromDescription.description.scanner->synCount, 1);
  EXPECT_EQ(fromDescription.description.scanner->answerDelay, 5ms);
  EXPECT_EQ(fromDescription.description.scanner->device.modelNumber, "FB9005302100");

  // --scanner comes before --description here, yet the scanner file wins. attached is empty, so
  // the file replaces the whole scanner instead of merging with it, and --silent, given first, is
  // still applied.
  CommandLine fromFile;
  ASSERT_EQ(parseCommandLine({"--silent", "--scanner", folder.file("scanner.json"), "--description",
                              folder.file("description.json")},
                             fromFile),
            "");
  EXPECT_EQ(fromFile.description.scanner->device.modelNumber, "PS5500210345");
  EXPECT_EQ(fromFile.description.scanner->synCount, 3);
  EXPECT_TRUE(fromFile.description.scanner->silent);
  EXPECT_TRUE(fromFile.description.scanner->attached.empty());
}

TEST(ScannerCommandLine, ComplainsAboutMissingScannersAndBadValues) {
  zentup::test::TempFolder folder;
  zentup::test::writeFile(folder.file("broken.json"), R"({ "firmwareRevision": 4712 })");
  // One CommandLine is reused across the calls, and each call is checked only for its own
  // complaint.
  CommandLine commandLine;
  EXPECT_NE(parseCommandLine({"--silent"}, commandLine).find("need a scanner"), std::string::npos);
  EXPECT_NE(parseCommandLine({"--syn", "many"}, commandLine).find("--syn takes a number"), std::string::npos);
  EXPECT_NE(parseCommandLine({"--scanner", folder.file("broken.json")}, commandLine).find("\"firmwareRevision\" must be a text"),
            std::string::npos);
  EXPECT_NE(parseCommandLine({"--scanner", folder.file("none.json")}, commandLine).find("cannot read"), std::string::npos);
}

// What the shipped descriptions promise in tools/virtual-scanner/README.md ("Shipped scanners").
TEST(ShippedScanners, DescribeTheHandheldTheFixedScannerAndTheServicePortScanner) {
  struct Shipped {
    const char* file;
    LinkKind link;
    const char* modelNumberStart;
    std::uint16_t productId;
    std::uint16_t usage;
    std::size_t attached;
  };
  const Shipped shipped[] = {
      {"handheld-7300q-lt.json", LinkKind::UsbOem, "HQ7312345678", 0x7A73, 0x4B00, 0},
      {"fixed-flatbed-90i.json", LinkKind::UsbOem, "FB9005", 0x7F90, 0x4A00, 1},
      {"serviceport-portside-55-sp.json", LinkKind::ServicePort, "PS55", 0, 0, 0},
  };
  // Each shipped file is read from the source tree through ZENTUP_SOURCE_DIR, so the test depends
  // on that folder layout.
  for (const Shipped& each : shipped) {
    ScannerDescription description;
    const std::string path = std::string(ZENTUP_SOURCE_DIR) + "/tools/virtual-scanner/scanners/" + each.file;
    ASSERT_EQ(readDescriptionFile(path, description), "");
    EXPECT_EQ(description.config.kind, each.link) << each.file;
    ASSERT_TRUE(description.scanner.has_value()) << each.file;
    const DeviceFields& device = description.scanner->device;
    // rfind with position 0 matches only at the start, so this is a prefix test on the model
    // number.
    EXPECT_EQ(device.modelNumber.rfind(each.modelNumberStart, 0), 0u) << each.file;
    // The firmware revision must be exactly four decimal digits, e.g. "3306".
    EXPECT_EQ(device.firmwareRevision.size(), 4u) << each.file;
    EXPECT_EQ(device.firmwareRevision.find_first_not_of("0123456789"), std::string::npos) << each.file;
    EXPECT_FALSE(device.applicationId.empty()) << each.file;
    EXPECT_FALSE(device.serialNumber.empty()) << each.file;
    EXPECT_EQ(description.scanner->attached.size(), each.attached) << each.file;
    // Only USB-OEM scanners have serial affixes and HID interfaces to check, so the service-port
    // entry's zero productId and usage are never compared.
    if (each.link != LinkKind::UsbOem) continue;
    EXPECT_EQ(description.config.serial.prefix, 0x02) << each.file;
    EXPECT_EQ(description.config.serial.suffix, 0x0D) << each.file;
    ASSERT_EQ(description.config.hidInterfaces.size(), 2u) << each.file;
    EXPECT_EQ(description.config.hidInterfaces[0].productId, each.productId) << each.file;
    EXPECT_EQ(description.config.hidInterfaces[0].usage, each.usage) << each.file;
    // The first HID interface reports the device's own serial number, and the second is the flash
    // interface, identified by kFlashUsage.
    EXPECT_EQ(description.config.hidInterfaces[0].serialNumber, device.serialNumber) << each.file;
    EXPECT_EQ(description.config.hidInterfaces[1].usage, kFlashUsage) << each.file;
  }
}

}  // namespace
}  // namespace zentup::vscanner
