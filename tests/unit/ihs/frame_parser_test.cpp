/*
 * Checks how framed scanner answers become fields through parser tables loaded from JSON. It also
 * checks which start and end bytes each device kind uses. The FrameParser fixture writes kTables
 * into the temporary folder and loads it into data_.parserTables, with only the traffic log open
 * so that mismatch lines can be read back. The table test gives each case a fresh QueryData with
 * the same tables. It runs parseResponse with the delimiters for the case's kind and device index,
 * then compares the flattened fields of the result set with Expected rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ihs/frame_parser.h"
#include "logging/process_logs.h"
#include "support/log_files.h"
#include "support/temp_folder.h"

namespace zentup {
namespace {

using test::readFile;
using test::writeFile;

// One expected field: key, subIdentifier, rawValue, name, displayValue.
struct Expected {
  std::string key, subIdentifier, rawValue, name, displayValue;
};

// Lists every field in map order and, within a key, in list order. It also checks that each field
// sits under its own key.
std::vector<Expected> flatten(const FieldMap& fields) {
  std::vector<Expected> flat;
  for (const auto& [key, list] : fields) {
    for (const IHSField& f : list) {
      EXPECT_EQ(f.key, key);
      flat.push_back({f.key, f.subIdentifier, f.rawValue, f.name, f.displayValue});
    }
  }
  return flat;
}

// EXPECT_EQ on two vectors of Expected needs this equality, and the printer below shows
// mismatching rows.
bool operator==(const Expected& a, const Expected& b) {
  return a.key == b.key && a.subIdentifier == b.subIdentifier && a.rawValue == b.rawValue &&
         a.name == b.name && a.displayValue == b.displayValue;
}

std::ostream& operator<<(std::ostream& out, const Expected& e) {
  return out << "{" << e.key << "|" << e.subIdentifier << "|" << e.rawValue << "|" << e.name << "|"
             << e.displayValue << "}";
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// "A" has the default "none" and an identifier rule for AX. "E" has a value rule for 1 and 0.
// "Stat" and "!" serve the bang fields, and "Stat" also appears in Statistics, which is data set 2
// in the bang case.
const char* kTables = R"({
  "Information": [
    {"mask": 1, "key": "A", "name": "Firmware", "value": "none",
     "complexIdentifier": {"AX": "Extended"}},
    {"mask": 1, "key": "E", "name": "Enabled", "value": "",
     "complexValue": {"1": "Enabled", "0": "Disabled"}},
    {"mask": 3, "key": "Stat", "name": "Statistic", "value": ""},
    {"mask": 3, "key": "!", "name": "Bang", "value": ""}
  ],
  "Statistics": [
    {"mask": 3, "key": "Stat", "name": "Statistic", "value": "0"}
  ]
})";

// The traffic log on a temporary file, so the mismatch lines can be read back.
class FrameParser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(logs_.opened());
    writeFile(logs_.folder().file("prf_parser.json"), kTables);
    // An empty string from loadParserTables means the tables loaded.
    ASSERT_EQ(loadParserTables(logs_.folder().file("prf_parser.json"), data_.parserTables), "");
  }

  std::string traffic() { return readFile(logs_.trafficPath()); }

  // Only the traffic log is opened, because the mismatch lines go there.
  test::LogFiles logs_{test::LogFiles::Which::TrafficOnly};
  QueryData data_;
};

struct ParseCase {
  const char* title;
  std::string answer;
  int dataSet;
  DeviceKind kind;
  int deviceIndex;
  std::string result;
  std::vector<Expected> fields;
};

TEST_F(FrameParser, AnswersBecomeFields) {
  // An answer needs a final 04 or a leading 01, or it is poorly formatted. A value rule matches
  // the exact raw text, so "01" stays "01". An identifier rule matches the start of the whole
  // field. A bang field with three words, as in "!Stat!Scans", is looked up under "!".
  const std::vector<ParseCase> cases = {
      {"framed value", "\x02" "A1.23\x03\x04", 0, KindSerial, 0, "",
       {{"A", "", "1.23", "Firmware", "1.23"}}},
      {"no final 04 and no leading 01", "\x02" "A1.23\x03", 0, KindSerial, 0, kPoorlyFormattedData, {}},
      {"a leading 01 is enough", "\x01\x02" "A1.23\x03", 0, KindSerial, 0, "",
       {{"A", "", "1.23", "Firmware", "1.23"}}},
      {"no value takes the default", "\x02" "A\x03\x04", 0, KindSerial, 0, "",
       {{"A", "", "", "Firmware", "none"}}},
      {"prefix rule on the whole field", "\x02" "AX12\x03\x04", 0, KindSerial, 0, "",
       {{"A", "", "12", "Extended", "12"}}},
      {"prefix rule not matching", "\x02" "A12\x03\x04", 0, KindSerial, 0, "",
       {{"A", "", "12", "Firmware", "12"}}},
      {"value rule on the exact raw value", "\x02" "E1\x03\x04", 0, KindSerial, 0, "",
       {{"E", "", "1", "Enabled", "Enabled"}}},
      {"value rule not matching 01", "\x02" "E01\x03\x04", 0, KindSerial, 0, "",
       {{"E", "", "01", "Enabled", "01"}}},
      {"bang field", "\x02!Stat!Scans!1234\x03\x04", 2, KindSerial, 0, "",
       {{"Stat", "Scans", "1234", "Statistic_Scans", ""}}},
      {"three-word bang field looks up the bang", "\x02!Stat!Scans\x03\x04", 0, KindSerial, 0, "",
       {{"!", "", "", "Bang_", ""}}},
      {"two fields with one key", "\x02" "A1\x03\x02" "A2\x03\x04", 0, KindUsbOem, 0, "",
       {{"A", "", "1", "Firmware", "1"}, {"A", "", "2", "Firmware", "2"}}},
      {"two end bytes parse twice", "\x02" "A1\x03\x03\x04", 0, KindSerial, 0, "",
       {{"A", "", "1", "Firmware", "1"}, {"A", "", "1", "Firmware", "1"}}},
      {"bytes before the first start byte", "A7\x03\x02" "E0\x03\x04", 0, KindSerial, 0, "",
       {{"A", "", "7", "Firmware", "7"}, {"E", "", "0", "Enabled", "Disabled"}}},
      {"single cable frames with 01 and 04", "\x01" "A1.23\x04", 0, KindSingleCable, 0, "",
       {{"A", "", "1.23", "Firmware", "1.23"}}},
      {"single cable COM as well", "\x01" "A1\x04\x01" "E1\x04", 0, KindSingleCableCom, 0, "",
       {{"A", "", "1", "Firmware", "1"}, {"E", "", "1", "Enabled", "Enabled"}}},
      {"attached single-cable device uses 02 and 03", "\x01\x02" "A5\x03", 0, KindSingleCable, 1, "",
       {{"A", "", "5", "Firmware", "5"}}},
      {"service port uses 02 and 03", "\x02" "A5\x03\x04", 0, KindServicePort, 0, "",
       {{"A", "", "5", "Firmware", "5"}}},
      {"nothing", "", 0, KindSerial, 0, kSourceDataEmpty, {}},
      {"data set out of range", "\x02" "A1\x03\x04", 3, KindSerial, 0, kOptionOutOfRange, {}},
      {"format is checked before the range", "\x02" "A1\x03", 3, KindSerial, 0, kPoorlyFormattedData,
       {}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.title);
    QueryData data;
    // Each case gets its own results, so fields from one case never reach the next.
    data.parserTables = data_.parserTables;
    EXPECT_EQ(parseResponse(data, c.dataSet, bytesOf(c.answer), fieldDelimitersFor(c.kind, c.deviceIndex)), c.result);
    // An out-of-range set such as 3 is checked through set 0, which must then stay empty.
    const int set = c.dataSet < kDataSetCount ? c.dataSet : 0;
    EXPECT_EQ(flatten(data.results[set]), c.fields);
  }
}

TEST_F(FrameParser, UnknownKeyIsLoggedAndDroppedWhileParsingGoesOn) {
  // The unknown key Q is logged and skipped, and the A field after it is still parsed.
  EXPECT_EQ(parseResponse(data_, Information, bytesOf("\x02Q9\x03\x02" "A1\x03\x04"), fieldDelimitersFor(KindSerial, 0)), "");
  EXPECT_EQ(data_.results[Information].count("Q"), 0u);
  EXPECT_EQ(data_.results[Information].at("A").size(), 1u);
  EXPECT_NE(traffic().find("Error parsing IHS frame, could not match identifier: \"Q\" against parser "
                           "table\n"),
            std::string::npos);
}

TEST_F(FrameParser, UnknownBangKeyNamesTheKeyWord) {
  // For a bang field, the key word Fan is the identifier that is named, and nothing is stored in
  // Health.
  EXPECT_EQ(parseResponse(data_, Health, bytesOf("\x02!Fan!Speed!3\x03\x04"), fieldDelimitersFor(KindSerial, 0)), "");
  EXPECT_TRUE(data_.results[Health].empty());
  EXPECT_NE(traffic().find("could not match identifier: \"Fan\" against"), std::string::npos);
}

TEST_F(FrameParser, MismatchLineIsAPlainLineEvenAfterAnEchoedOne) {
  // An echoed line with empty text comes first. The mismatch line must still start on a new line,
  // after "\n", and print nothing on stdout.
  trafficLog().line(LevelEcho) << "";
  testing::internal::CaptureStdout();
  parseField("Q1", data_.parserTables[Information], data_.results[Information]);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  EXPECT_NE(traffic().find("\nError parsing IHS frame, could not match identifier: \"Q\" against parser table\n"),
            std::string::npos);
}

TEST(FieldDelimiters, SingleCableKindsOfTheDeviceItselfOnly) {
  for (DeviceKind kind : {KindSingleCable, KindSingleCableCom}) {
    // Single-cable kinds use 01 and 04 only for the device itself (index 0). For an attached
    // device (index 2) they switch to 02 and 03, which is what all other kinds use at index 0.
    EXPECT_EQ(fieldDelimitersFor(kind, 0).start, 0x01);
    EXPECT_EQ(fieldDelimitersFor(kind, 0).end, 0x04);
    EXPECT_EQ(fieldDelimitersFor(kind, 2).start, 0x02);
    EXPECT_EQ(fieldDelimitersFor(kind, 2).end, 0x03);
  }
  for (DeviceKind kind : {KindSerial, KindUsbCom, KindUsbOem, KindServicePort}) {
    EXPECT_EQ(fieldDelimitersFor(kind, 0).start, 0x02);
    EXPECT_EQ(fieldDelimitersFor(kind, 0).end, 0x03);
  }
}

}  // namespace
}  // namespace zentup
