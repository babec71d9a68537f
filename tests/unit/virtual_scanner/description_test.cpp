/*
 * Checks that scanner descriptions in JSON and command-line options become the expected
 * ScannerConfig and rules, that bad input is refused with a readable complaint, and that a
 * Recording is written back out as JSON. parseDescription and parseCommandLine both return an
 * empty string on success and a complaint otherwise. Each test therefore asserts on that string
 * first and reads the filled-in structure only after it. Options named on the command line are
 * applied over a description file given with --description. The recording's JSON is parsed back
 * with rapidjson and checked field by field.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "support/temp_folder.h"
#include "vscanner/description.h"
#include "vscanner/hex_text.h"
#include "vscanner/recording.h"

namespace zentup::vscanner {
namespace {

using namespace std::chrono_literals;

// Numbers appear in several forms on purpose: prefix as a decimal number, suffix and vendorId as
// 0x strings, and productId as decimal 32656. The first rule mixes hex, text and vanish answers;
// the second matches on text, names a link and carries no answer.
const char* kDescription = R"({
  "link": "SC-COM",
  "prefix": 2,
  "suffix": "0x0D",
  "blockCheck": true,
  "baud": 115200,
  "recording": "/tmp/out.json",
  "hidInterfaces": [ { "path": "hid-a", "vendorId": "0x5E7A", "productId": 32656, "usage": "0x4B00" } ],
  "rules": [
    { "request": "02 33 70 3C", "prefix": true, "times": 2,
      "answer": [ { "hex": "02 41 42", "delayMs": 15 }, { "text": "ok\r", "delayMs": 5 }, { "vanish": true } ] },
    { "requestText": "R", "link": "/dev/pts/9" }
  ]
})";

TEST(Description, ReadsEverySetting) {
  ScannerDescription description;
  // ASSERT rather than EXPECT, because every later line reads fields that are only filled in when
  // parsing succeeds.
  ASSERT_EQ(parseDescription(kDescription, description), "");
  const ScannerConfig& config = description.config;
  EXPECT_EQ(config.kind, LinkKind::SingleCableCom);
  EXPECT_EQ(config.serial.prefix, 0x02);
  EXPECT_EQ(config.serial.suffix, 0x0D);
  EXPECT_TRUE(config.serial.blockCheck);
  EXPECT_EQ(config.serial.baudRate, 115200);
  EXPECT_EQ(description.recordingPath, "/tmp/out.json");
  ASSERT_EQ(config.hidInterfaces.size(), 1u);
  EXPECT_EQ(config.hidInterfaces[0].vendorId, 0x5E7A);
  // The JSON gave decimal 32656, which is the same value as 0x7F90.
  EXPECT_EQ(config.hidInterfaces[0].productId, 0x7F90);
  EXPECT_EQ(config.hidInterfaces[0].usage, 0x4B00);
  ASSERT_EQ(description.rules.size(), 2u);
  const Rule& first = description.rules[0];
  EXPECT_EQ(first.request, bytesFromHex("02 33 70 3C"));
  EXPECT_TRUE(first.prefix);
  EXPECT_EQ(first.times, 2);
  ASSERT_EQ(first.answer.size(), 3u);
  EXPECT_EQ(first.answer[0].bytes, bytesFromHex("02 41 42"));
  EXPECT_EQ(first.answer[0].delay, 15ms);
  EXPECT_FALSE(first.answer[0].vanish);
  EXPECT_EQ(first.answer[1].bytes, bytesOfText("ok\r"));
  // A vanish entry carries no bytes of its own.
  EXPECT_TRUE(first.answer[2].bytes.empty());
  EXPECT_TRUE(first.answer[2].vanish);
  const Rule& second = description.rules[1];
  EXPECT_EQ(second.request, bytesOfText("R"));
  EXPECT_EQ(second.link, "/dev/pts/9");
  // A rule without an "answer" key gets an empty answer list rather than a complaint.
  EXPECT_TRUE(second.answer.empty());
}

TEST(Description, RefusesWhatItDoesNotUnderstand) {
  struct Case {
    const char* json;
    const char* complaint;
  };
  const Case cases[] = {
      {R"({"link": "USB"})", "unknown link kind \"USB\""},
      {R"({"prefx": 2})", "unknown key \"prefx\" in the description"},
      {R"({"prefix": 256})", "\"prefix\" must be a number up to 255"},
      {R"({"rules": [ {"request": "6"} ]})", "\"request\" must be hexadecimal byte pairs"},
      {R"({"rules": [ {"answer": []} ]})", "every rule needs \"request\" or \"requestText\""},
      {R"({"hidInterfaces": [ {"usage": 1} ]})", "every HID interface needs a \"path\""},
      {R"({"link": )", "not valid JSON"},
  };
  for (const Case& test : cases) {
    ScannerDescription description;
    // Complaints are matched as substrings, so the parser may add context around the quoted text;
    // the last case is JSON cut off after a key.
    EXPECT_NE(parseDescription(test.json, description).find(test.complaint), std::string::npos) << test.json;
  }
}

// Options win over the file: --link and --suffix replace SC-COM and 0x0D, while baud 115200 and
// both rules still come from the file. The two --hid options replace the file's single interface
// rather than adding to it, which is why the count is 2.
TEST(CommandLine, OptionsOverrideTheDescriptionFile) {
  zentup::test::TempFolder folder;
  zentup::test::writeFile(folder.file("scanner.json"), kDescription);
  CommandLine commandLine;
  const std::vector<std::string> arguments{"--link",  "USB-OEM", "--description", folder.file("scanner.json"),
                                           "--hid",   "one,0x5E7A,0x7F90,0x4B00",  "--hid",
                                           "two,24187,32656,40960", "--socket", "/tmp/s.sock", "--suffix", "3"};
  ASSERT_EQ(parseCommandLine(arguments, commandLine), "");
  const ScannerConfig& config = commandLine.description.config;
  EXPECT_EQ(config.kind, LinkKind::UsbOem);
  EXPECT_EQ(config.serial.suffix, 0x03);
  EXPECT_EQ(config.serial.baudRate, 115200);
  EXPECT_EQ(config.socketPath, "/tmp/s.sock");
  ASSERT_EQ(config.hidInterfaces.size(), 2u);
  EXPECT_EQ(config.hidInterfaces[1].path, "two");
  // 40960, given in decimal on the command line, equals 0xA000.
  EXPECT_EQ(config.hidInterfaces[1].usage, 0xA000);
  EXPECT_EQ(commandLine.description.rules.size(), 2u);
}

TEST(CommandLine, ComplainsAboutUnknownOptionsAndBadValues) {
  CommandLine commandLine;
  EXPECT_EQ(parseCommandLine({"--bogus"}, commandLine), "unknown option --bogus");
  EXPECT_EQ(parseCommandLine({"--baud"}, commandLine), "--baud needs a value");
  // A --hid value with three fields, instead of the four used above, is refused.
  EXPECT_NE(parseCommandLine({"--hid", "x,1,2"}, commandLine), "");
  // 0x100 is 256, one above the largest byte value.
  EXPECT_NE(parseCommandLine({"--prefix", "0x100"}, commandLine), "");
  EXPECT_NE(parseCommandLine({"--description", "/nonexistent/file.json"}, commandLine), "");
}

TEST(CommandLine, TakesAReplayWithItsSpeedAndStrictness) {
  CommandLine commandLine;
  ASSERT_EQ(parseCommandLine({"--replay", "orblog3.txt", "--replay-speed", "0.25", "--strict"}, commandLine), "");
  EXPECT_EQ(commandLine.replayPath, "orblog3.txt");
  EXPECT_EQ(commandLine.replay.speed, 0.25);
  EXPECT_TRUE(commandLine.replay.strict);
  // Negative, non-numeric, suffixed and NaN speeds are all refused; each gets a fresh CommandLine
  // so an earlier parse cannot leave values behind.
  for (const char* speed : {"-1", "fast", "1x", "nan"}) {
    CommandLine refused;
    EXPECT_NE(parseCommandLine({"--replay", "log", "--replay-speed", speed}, refused), "") << speed;
  }
  CommandLine withoutLog;
  // Replay modifiers without --replay are an error rather than being ignored.
  EXPECT_EQ(parseCommandLine({"--strict"}, withoutLog), "--strict and --replay-speed need --replay");
}

// Byte fields come out as space-separated hex pairs, and times as whole milliseconds under "atMs".
// The assertions on the second request show the order of RecordedRequest's fields as offset,
// bytes, answered and lineMismatch; the 5ms and 7ms values are not checked here.
TEST(RecordingJson, HoldsBytesBoundariesAndAnswers) {
  Recording recording;
  recording.links.push_back(LinkRecording{"/dev/pts/4",
                                          bytesOfText("ih"),
                                          {RecordedRequest{0, bytesOfText("i"), 5ms, true, false},
                                           RecordedRequest{1, bytesOfText("h"), 7ms, false, true}},
                                          {SentChunk{6ms, {0x04}}}});
  rapidjson::Document document;
  document.Parse(recordingAsJson(recording).c_str());
  ASSERT_FALSE(document.HasParseError());
  const auto& link = document["links"][0];
  EXPECT_STREQ(link["link"].GetString(), "/dev/pts/4");
  EXPECT_STREQ(link["received"].GetString(), "69 68");
  EXPECT_EQ(link["requests"][1]["offset"].GetInt(), 1);
  EXPECT_STREQ(link["requests"][1]["bytes"].GetString(), "68");
  EXPECT_FALSE(link["requests"][1]["answered"].GetBool());
  EXPECT_TRUE(link["requests"][1]["lineMismatch"].GetBool());
  EXPECT_STREQ(link["sent"][0]["bytes"].GetString(), "04");
  EXPECT_EQ(link["sent"][0]["atMs"].GetInt(), 6);
}

}  // namespace
}  // namespace zentup::vscanner
