/*
 * Tests that turn a map of named, typed scanner properties into MOF text and hand that text to a
 * compiler found on the search path. The pure tests build the expected text from a fixed class
 * header, three declaration lines per kept property and one instance block, then compare it with
 * mofText, mofValueText, mofTypeName and isMofPropertyName. The Publishing fixture puts a fake
 * mofcomp script ahead of PATH and points ZENTUP_DATA_FOLDER at a temporary folder. Each test can
 * then check the compiler's arguments, the MOF it read, and whether the run's MOF file is left
 * behind. The last test reaches the compiler through StatLogger::Print.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/property_store.h"
#include "reports/stat_logger.h"
#include "reports/wmi_publisher.h"
#include "unit/reports/process_state.h"

namespace zentup {
namespace {

namespace fs = std::filesystem;
using test::fileExists;
using test::readFile;
using test::writeFile;

// Ends every line, the last included, with "\n" to match the trailing newline of mofText; an empty
// list gives an empty string.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Keys by name, so adding the same name twice replaces the earlier entry; the type follows
// mofTypeName, where 0 is string, 1 is uint32 and 2 is boolean.
void add(WmiProperties& properties, const std::string& name, const std::string& value, int type) {
  properties[name] = WmiProperty{name, value, type, 2};
}

const std::vector<std::string> kHead = {
    "#PRAGMA AUTORECOVER",
    R"(#pragma classflags("forceupdate"))",
    R"(#pragma namespace ("\\\\.\\Root\\cimv2"))",
    "[",
    "\tDescription (\"The OPOS Scanner Class describes characteristics of Scanner devices.\"):",
    "\tToSubClass",
    "]",
    "class UPOS_Scanner",
    "{",
    "\t[",
    "\t\tread, key,",
    "\t\tDescription(\"The Device ID Must be unique for each storage instance\"):",
    "\t\tDisableOverride ToSubClass",
    "\t]",
    "\tstring DeviceID;",
    "",
};

// One declaration takes three lines: the write qualifier, the typed name and a blank line.
std::vector<std::string> declaration(const std::string& type, const std::string& name) {
  return {"\t[write (true): ToSubClass]", "\t" + type + " " + name + ";", ""};
}

// Declarations follow byte-wise name order, so capitalised names come before "alpha" ('C' is 0x43,
// 'a' is 0x61). DeviceID is not declared again because the header holds it, and it is assigned
// first. "12a" is not all digits, so alpha is assigned 0. The quote in "A\"1" is escaped.
TEST(MofText, ClassAndInstanceInByteWiseOrder) {
  WmiProperties properties;
  add(properties, "alpha", "12a", 1);
  add(properties, "Zone", "north", 0);
  add(properties, "Flag", "yes", 2);  // no boolean: left out
  add(properties, "Enabled", "1", 2);
  add(properties, "DeviceID", "A\"1", 0);
  add(properties, "Count", "42", 1);
  std::vector<std::string> expected = kHead;
  // The expected order is Count, Enabled, Zone, alpha; Flag and DeviceID get no declaration.
  for (const auto& [type, name] : std::vector<std::pair<std::string, std::string>>{
           {"uint32", "Count"}, {"boolean", "Enabled"}, {"string", "Zone"},
           {"uint32", "alpha"}}) {
    const std::vector<std::string> lines = declaration(type, name);
    expected.insert(expected.end(), lines.begin(), lines.end());
  }
  const std::vector<std::string> tail = {
      "};",
      "",
      "instance of UPOS_Scanner",
      "{",
      "\tDeviceID\t=\t\"A\\\"1\";",
      "\tCount\t=\t42;",
      "\tEnabled\t=\ttrue;",
      "\tZone\t=\t\"north\";",
      "\talpha\t=\t0;",
      "};",
      "",
  };
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(mofText(properties), joinLines(expected));
}

// With an empty map, only the header's DeviceID is declared, and the instance assigns it an empty
// string.
TEST(MofText, WithoutDeviceIdTheInstanceHasAnEmptyOne) {
  std::vector<std::string> expected = kHead;
  const std::vector<std::string> tail = {
      "};", "", "instance of UPOS_Scanner", "{", "\tDeviceID\t=\t\"\";", "};", ""};
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(mofText({}), joinLines(expected));
}

// A name must start with a letter or underscore and hold only letters, digits and underscores. A
// space, punctuation, a leading digit or an empty name drops the property from both the class and
// the instance.
TEST(MofText, NamesThatCannotBePropertiesAreLeftOut) {
  WmiProperties properties;
  add(properties, "Statistic_Scans", "1", 1);
  add(properties, "Statistic_Scans Total", "2", 1);
  add(properties, "X;};instance of Evil{", "3", 0);
  add(properties, "9Lives", "4", 0);
  add(properties, "", "5", 0);
  const std::string mof = mofText(properties);
  EXPECT_NE(mof.find("\tuint32 Statistic_Scans;\n"), std::string::npos);
  EXPECT_NE(mof.find("\tStatistic_Scans\t=\t1;\n"), std::string::npos);
  // "\t=\t\"5\"" is the text an assignment of the empty-named property would produce.
  for (const char* absent : {"Total", "Evil", "9Lives", "\t=\t\"5\""}) {
    EXPECT_EQ(mof.find(absent), std::string::npos) << absent;
  }
  EXPECT_TRUE(isMofPropertyName("_x9"));
  EXPECT_FALSE(isMofPropertyName("a-b"));
}

// Type 1 keeps only all-digit text, so "-3", "12a" and "" become 0. Type 2 maps "1" and "0" to
// true and false and anything else to empty text. Type 0 and unknown types such as 5 are quoted,
// with quotes and backslashes escaped and a newline written as \n.
TEST(MofValues, ByType) {
  struct Case {
    std::string value;
    int type;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"42", 1, "42"},        {"12a", 1, "0"},         {"", 1, "0"},          {"-3", 1, "0"},
      {"1", 2, "true"},       {"0", 2, "false"},       {"yes", 2, ""},        {"", 2, ""},
      {"north", 0, "\"north\""}, {"", 0, "\"\""},      {"7", 5, "\"7\""},
      {"say \"hi\"", 0, "\"say \\\"hi\\\"\""},
      {"C:\\dir\\", 0, "\"C:\\\\dir\\\\\""},
      {"\";\ninstance of Evil {};", 0, "\"\\\";\\ninstance of Evil {};\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mofValueText(c.value, c.type), c.text) << c.value << " " << c.type;
  }
  EXPECT_STREQ(mofTypeName(0), "string");
  EXPECT_STREQ(mofTypeName(1), "uint32");
  EXPECT_STREQ(mofTypeName(2), "boolean");
  // Any type number other than 1 or 2, 9 included, is declared as string.
  EXPECT_STREQ(mofTypeName(9), "string");
}

// A device's text stays one string on one line, whatever bytes it holds.
TEST(MofValues, ControlBytesAreEscaped) {
  // Tab, CR and LF take their named escapes. Other control bytes take \x with two upper-case hex
  // digits. 0x7F and bytes above it pass unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\tb\r\nc", R"("a\tb\r\nc")"},
      {std::string("\x00\x01\x1B\x1F", 4), R"("\x00\x01\x1B\x1F")"},
      // A hexadecimal escape reads up to four digits: digits right after one are escaped too.
      {"\x02" "12ab-3", R"("\x02\x31\x32\x61\x62-3")"},
      {"\x7F \xC3\xA9 ~", "\"\x7F \xC3\xA9 ~\""},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(mofValueText(value, 0), text) << text;
  WmiProperties properties;
  // The DeviceID value goes through the same escaping as any other string.
  add(properties, "DeviceID", "SN\n\x01", 0);
  add(properties, "Note", "x\r\n};\ninstance of Evil {};\x1A", 0);
  const std::string mof = mofText(properties);
  EXPECT_NE(mof.find("\tDeviceID\t=\t\"SN\\n\\x01\";\n"), std::string::npos) << mof;
  EXPECT_NE(mof.find("\tNote\t=\t\"x\\r\\n};\\ninstance of Evil {};\\x1A\";\n"), std::string::npos) << mof;
  // Checking each line shows that no embedded newline starts a statement of its own.
  for (const std::string& line : test::linesOf(mof)) EXPECT_NE(line, "instance of Evil {};");
}

// A boolean property that the scanner filled with anything but 1 or 0 is neither declared nor
// assigned; its neighbours are published as usual.
TEST(MofText, BooleanThatIsNeitherOneNorZeroLeavesNoTrace) {
  WmiProperties clean;
  add(clean, "DeviceID", "SN1", 0);
  add(clean, "Beeper", "0", 2);
  add(clean, "Volume", "7", 1);
  // A trailing space, a trailing newline or a lone CR is enough to reject the value: only exactly
  // "1" or "0" counts.
  for (const std::string hostile : {"", "yes", "true", "1;", "}", "1 ", "0\n};\ninstance of Evil {", "\r"}) {
    WmiProperties properties = clean;
    add(properties, "Armed", hostile, 2);
    EXPECT_EQ(mofText(properties), mofText(clean)) << "value: " << hostile;
  }
  // The same name with "1" is both declared and assigned, so the name alone is not what caused the
  // omission.
  WmiProperties armed = clean;
  add(armed, "Armed", "1", 2);
  const std::string mof = mofText(armed);
  EXPECT_NE(mof.find("\tboolean Armed;\n"), std::string::npos);
  EXPECT_NE(mof.find("\tArmed\t=\ttrue;\n"), std::string::npos);
}

// A fake compiler first on the search path records its arguments and the MOF it was given.
class Publishing : public ::testing::Test {
 protected:
  // The bin folder comes first on PATH so its mofcomp wins. Without PATH, /usr/bin:/bin still
  // gives the script its shell tools.
  void SetUp() override {
    fs::create_directories(binFolder());
    fs::create_directories(dataFolder());
    const char* path = std::getenv("PATH");
    state_.setEnvironment("PATH", binFolder() + ":" + (path ? path : "/usr/bin:/bin"));
    state_.setEnvironment("ZENTUP_DATA_FOLDER", dataFolder());
    state_.useProperties("{}");
    add(properties_, "SerialNumber", "SN1", 0);
    add(properties_, "DeviceID", "SN1", 0);
  }

  // The script writes its argument count and then each argument on its own line to "args", and
  // copies the file named by its first argument to "content". One call with only the MOF path
  // therefore records "1\n<path>\n".
  void installCompiler() {
    const std::string script = "#!/bin/sh\n"
                               "printf '%s\\n' \"$#\" \"$@\" > '" + record("args") + "'\n"
                               "cat \"$1\" > '" + record("content") + "'\n";
    writeFile(binFolder() + "/mofcomp", script);
    // owner_all lets the owner read, write and run the script.
    fs::permissions(binFolder() + "/mofcomp", fs::perms::owner_all);
  }

  std::string binFolder() const { return state_.temp().file("bin"); }
  std::string dataFolder() const { return state_.temp().file("data"); }
  // The run's own MOF file: its name carries the process id.
  std::string mofPath() const {
    // /proc/self links to the process id, so the path reads like data/temp-1234.MOF.
    return dataFolder() + "/temp-" + fs::read_symlink("/proc/self").string() + ".MOF";
  }
  // Record files sit beside the data folder, not inside it.
  std::string record(const std::string& name) const { return state_.temp().file(name); }

  test::ProcessState state_;
  WmiProperties properties_;
};

// With default settings, the compiler is called once, with the MOF path as its only argument, and
// the file is removed afterwards.
TEST_F(Publishing, CompilesTheMofFileAndDeletesIt) {
  installCompiler();
  WmiPublisher publisher(WmiPublishing::read(propertyStore()));
  EXPECT_EQ(publisher.mofPath(), mofPath());
  publisher.publish(properties_);
  EXPECT_EQ(readFile(record("args")), "1\n" + mofPath() + "\n");
  EXPECT_EQ(readFile(record("content")), mofText(properties_));
  EXPECT_FALSE(fileExists(mofPath()));
}

// With mof_debug the file stays. A second publication overwrites it, so it holds the later text
// with Revision.
TEST_F(Publishing, MofDebugKeepsTheFileOfTheRunsLastPublication) {
  installCompiler();
  state_.useProperties(R"({"dev": {"mof_debug": true}})");
  WmiPublisher(WmiPublishing::read(propertyStore())).publish(properties_);
  EXPECT_EQ(readFile(mofPath()), mofText(properties_));
  add(properties_, "Revision", "R2", 0);  // the query after an update publishes again
  WmiPublisher(WmiPublishing::read(propertyStore())).publish(properties_);
  EXPECT_EQ(readFile(record("content")), mofText(properties_));
  EXPECT_EQ(readFile(mofPath()), mofText(properties_));
}

// Links planted in the data folder, at the fixed name and at the run's own, lead nowhere: the
// MOF text is written into a file created anew, and the links' targets stay as they were.
TEST_F(Publishing, PlantedLinksAreNotFollowed) {
  installCompiler();
  state_.useProperties(R"({"dev": {"mof_debug": true}})");
  const std::string victim = record("victim.txt");
  writeFile(victim, "keep me");
  // A link at the fixed name temp.MOF must survive untouched, as the last check confirms.
  fs::create_symlink(victim, dataFolder() + "/temp.MOF");
  // The first pass links to an existing file and the second to a missing one. Each time the run's
  // name must end up a regular file holding the MOF text.
  for (const std::string& target : {victim, record("created-through-link")}) {
    fs::remove(mofPath());
    fs::create_symlink(target, mofPath());
    WmiPublisher(WmiPublishing::read(propertyStore())).publish(properties_);
    EXPECT_FALSE(fs::is_symlink(mofPath()));
    EXPECT_EQ(readFile(mofPath()), mofText(properties_));
  }
  EXPECT_EQ(readFile(victim), "keep me");
  EXPECT_FALSE(fileExists(record("created-through-link")));
  EXPECT_TRUE(fs::is_symlink(dataFolder() + "/temp.MOF"));
}

// A compiler that never ends (and ignores a polite request to stop) is ended once its time
// limit has run out, scaled here to 2.4 s, and reaped; the MOF file goes as after any run.
TEST_F(Publishing, CompilerThatNeverEndsIsEndedAfterItsTimeLimit) {
  // The script ignores SIGTERM and records its pid before exec, so sleep runs under that same pid.
  writeFile(binFolder() + "/mofcomp", "#!/bin/sh\n"
                                      "trap '' TERM\n"
                                      "echo $$ > '" + record("pid") + "'\n"
                                      "exec sleep infinity\n");
  fs::permissions(binFolder() + "/mofcomp", fs::perms::owner_all);
  // The time scale shrinks the compiler's time limit so the test ends quickly.
  state_.useProperties(R"({"dev": {"time_scale_percent": 2}})");
  testing::internal::CaptureStderr();
  WmiPublisher(WmiPublishing::read(propertyStore())).publish(properties_);
  // Ending the compiler writes nothing to stderr.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::string pid = readFile(record("pid"));
  ASSERT_FALSE(pid.empty());
  // Neither running nor a zombie: a process that was not reaped keeps its /proc entry.
  EXPECT_FALSE(fs::exists("/proc/" + pid.substr(0, pid.find('\n')))) << pid;
  EXPECT_FALSE(fileExists(mofPath()));
}

TEST_F(Publishing, WithoutCompilerTheFileIsStillDeletedUnlessDebugging) {
  // PATH holds only the bin folder, which has no mofcomp here, so starting the compiler fails.
  state_.setEnvironment("PATH", binFolder());
  WmiPublisher(WmiPublishing::read(propertyStore())).publish(properties_);
  EXPECT_FALSE(fileExists(mofPath()));
  state_.useProperties(R"({"dev": {"mof_debug": true}})");
  WmiPublisher(WmiPublishing::read(propertyStore())).publish(properties_);
  EXPECT_EQ(readFile(mofPath()), mofText(properties_));
}

// The data folder does not exist, so no MOF can be written. Nothing is printed and the compiler
// never runs, since no args file appears.
TEST_F(Publishing, UnwritableFolderIsSilent) {
  installCompiler();
  state_.setEnvironment("ZENTUP_DATA_FOLDER", state_.temp().file("absent"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  WmiPublisher(WmiPublishing::read(propertyStore())).publish(properties_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(fileExists(record("args")));
}

TEST_F(Publishing, ReportPublishesThroughTheCompiler) {
  installCompiler();
  // Console output is switched off, so stdout stays free of report text.
  state_.useProperties(R"({"ConsoleInfo": false, "ConsoleHealth": false, "ConsoleStatistics": false})");
  QueryData data;
  data.parserTables[Information]["S"] = ParserEntry{"SerialNumber", "", {}, {}, 0, 3};
  data.results[Information]["S"].push_back(IHSField{"S", "", "SN\\7", "SerialNumber", "SN\\7"});
  StatLogger("Front", true, true, propertyStore()).Print(data);
  const std::string mof = readFile(record("content"));
  // DeviceID takes the SerialNumber value, with its backslash doubled in the MOF text.
  EXPECT_NE(mof.find("\tDeviceID\t=\t\"SN\\\\7\";\n"), std::string::npos) << mof;
  EXPECT_NE(mof.find("\tSerialNumber\t=\t\"SN\\\\7\";\n"), std::string::npos) << mof;
  EXPECT_FALSE(fileExists(mofPath()));
}

}  // namespace
}  // namespace zentup
