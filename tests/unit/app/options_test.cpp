/*
 * Tests the command-line parser: a table of faulty arguments with the exact complaints each
 * writes, the checks on option combinations, the values stored for each option, the strict number
 * conversion and the end of the usage text.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/options.h"
#include "config/errors.h"

namespace zentup {
namespace {

struct Parsed {
  bool ok;
  std::string errors;
};

// Runs the parser with its complaints written to a string stream, so a case can compare the whole
// text.
Parsed parse(Options& options, const std::vector<std::string>& arguments) {
  std::ostringstream errors;
  const bool ok = parseCommandLine(arguments, options, errors);
  return {ok, errors.str()};
}

struct Case {
  std::vector<std::string> arguments;
  bool ok;
  std::string errors;
};

class OptionComplaints : public ::testing::TestWithParam<Case> {};

TEST_P(OptionComplaints, AreWrittenForEachFaultyArgument) {
  Options options;
  const Parsed parsed = parse(options, GetParam().arguments);
  EXPECT_EQ(parsed.ok, GetParam().ok);
  EXPECT_EQ(parsed.errors, GetParam().errors);
}

// A value option with an argument that is missing or starts with '-' complains alone, and the next
// argument is then parsed as an option; e.g. "-a -f x.S37" gives only the -a line. A value that is
// present but rejected also comes back as a stray parameter, which makes a second line. -EC takes
// four digits like -e, a parent id of 0 is refused, and complaints for several options appear in
// argument order.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionComplaints,
    ::testing::Values(
        Case{{"-a"}, false, "-a requires an argument\n"},
        Case{{"-a", "-f", "x.S37"}, false, "-a requires an argument\n"},
        Case{{"-e", "123"}, false, "-e requires a 4-digit numeric argument\nUnknown or poorly formatted parameter: 123\n"},
        Case{{"-e", "12a4"}, false, "-e requires a 4-digit numeric argument\nUnknown or poorly formatted parameter: 12a4\n"},
        Case{{"-EC", "0123"}, true, ""},
        Case{{"-c", "COM3"}, false, "-c requires a numeric argument\nUnknown or poorly formatted parameter: COM3\n"},
        Case{{"-p", "M"}, false,
             "-p requires an argument: one of \"n\", \"o\", \"e\", \"m\", \"s\"\nUnknown or poorly formatted parameter: M\n"},
        Case{{"-d", "9"}, false, "-d requires an argument, either \"7\" or \"8\"\nUnknown or poorly formatted parameter: 9\n"},
        Case{{"-s", "3"}, false, "-s requires an argument, either \"1\" or \"2\"\nUnknown or poorly formatted parameter: 3\n"},
        Case{{"-v", "-5"}, false, "-v requires a numeric argument\nUnknown or poorly formatted parameter: -5\n"},
        Case{{"-Xparent", "0"}, false,
             "-Xparent requires the parent process id as an argument\nUnknown or poorly formatted parameter: 0\n"},
        Case{{"-b", "12345"}, false,
             "-b requires a valid baud rate as an argument\nUnknown or poorly formatted parameter: 12345\n"},
        Case{{"-t", ""}, false, "-t requires a valid baud rate as an argument\nUnknown or poorly formatted parameter: \n"},
        Case{{"-help"}, false, "Unknown or poorly formatted parameter: -help\n"},
        Case{{"--help", "stray"}, false, "Unknown or poorly formatted parameter: stray\n"},
        Case{{"-N", "-M", "-R", "-E", "-BCC", "-Xnowmi", "-r"}, true, ""},
        Case{{"-a", "-x-"}, true, ""},
        Case{{"-l", "-a"}, false, "-l requires an argument\n-a requires an argument\n"}));

// Parsing succeeds in every case, so only the combination check complains. It returns true exactly
// when it wrote nothing, and both complaints may appear together, the payload one first.
TEST(OptionCombinations, DryRunNeedsAPayloadAndNoReset) {
  struct Combination {
    std::vector<std::string> arguments;
    std::string errors;
  };
  const std::vector<Combination> cases = {
      {{"-a", "X", "-f", "x.S37", "--dry-run"}, ""},
      {{"-a", "X", "-f", "x.S37", "-R"}, ""},
      {{"-a", "X", "--dry-run"}, "--dry-run requires a payload (-f)\n"},
      {{"-a", "X", "-f", "x.S37", "-R", "--dry-run"}, "--dry-run cannot be combined with -R\n"},
      {{"-R", "--dry-run"}, "--dry-run requires a payload (-f)\n--dry-run cannot be combined with -R\n"},
  };
  for (const Combination& c : cases) {
    Options options;
    ASSERT_TRUE(parse(options, c.arguments).ok);
    std::ostringstream errors;
    EXPECT_EQ(checkOptionCombinations(options, errors), c.errors.empty()) << c.errors;
    EXPECT_EQ(errors.str(), c.errors);
  }
}

// Shows the mapping to fields: "-c 3" is stored as "COM3", "-p m" as parity 3, "-Xnowmi" clears
// publishWmi and "-E" sets leaveEnabled.
TEST(OptionValues, AreStored) {
  Options o;
  const Parsed parsed = parse(o, {"-a", "Prof", "-e", "0123", "-r", "-F", "7300q LT", "-f", "/p/x.S37", "-l",
                                  "/l/log.txt", "-v", "0", "-c", "3", "-b", "14400", "-t", "9600", "-d", "7",
                                  "-p", "m", "-s", "2", "-Xparent", "42", "-Xnowmi", "-E", "-R", "-BCC"});
  ASSERT_TRUE(parsed.ok) << parsed.errors;
  EXPECT_EQ(o.profileName, "Prof");
  EXPECT_EQ(o.firmwareRevision, "0123");
  EXPECT_TRUE(o.modelByName);
  EXPECT_EQ(o.modelSelector, "7300q LT");
  EXPECT_EQ(o.payloadPath, "/p/x.S37");
  EXPECT_EQ(o.summaryLogPath, "/l/log.txt");
  EXPECT_EQ(o.reconnectDelay, 0);
  EXPECT_EQ(o.serialPortName, "COM3");
  EXPECT_EQ(o.startBaud, 14400);
  EXPECT_EQ(o.endBaud, 9600);
  EXPECT_EQ(o.dataBits, 7);
  EXPECT_EQ(o.parity, 3);
  EXPECT_EQ(o.stopBits, 2);
  EXPECT_EQ(o.parentProcessId, 42u);
  EXPECT_FALSE(o.publishWmi);
  EXPECT_TRUE(o.leaveEnabled);
  EXPECT_TRUE(o.resetOnly);
  EXPECT_TRUE(o.useBlockCheck);
}

// A port that is not a number is kept as the path given.
TEST(OptionValues, PortMayBeADevicePath) {
  Options o;
  EXPECT_TRUE(parse(o, {"-c", "/dev/ttyACM0"}).ok);
  EXPECT_EQ(o.serialPortName, "/dev/ttyACM0");
}

// A rejected second value clears the field rather than keeping the earlier good one: "-e 1234 -e
// 12" leaves an empty revision.
TEST(OptionValues, RejectedSecondValueClearsRevisionAndPort) {
  Options o;
  EXPECT_FALSE(parse(o, {"-e", "1234", "-e", "12", "-c", "4", "-c", "x"}).ok);
  EXPECT_EQ(o.firmwareRevision, "");
  EXPECT_EQ(o.serialPortName, "");
}

// A refused rate (300) resets the rate to zero even after a good one.
TEST(OptionValues, RejectedBaudRateLeavesZero) {
  Options o;
  EXPECT_FALSE(parse(o, {"-b", "9600", "-b", "300"}).ok);
  EXPECT_EQ(o.startBaud, 0);
}

TEST(OptionValues, ParityLetters) {
  const std::vector<std::pair<std::string, int>> letters = {{"n", 0}, {"o", 1}, {"e", 2}, {"m", 3}, {"s", 4}};
  for (const auto& [letter, value] : letters) {
    Options o;
    EXPECT_TRUE(parse(o, {"-p", letter}).ok);
    EXPECT_EQ(o.parity, value) << letter;
  }
}

// Only plain decimal digits are accepted, leading zeros included; an empty text, a sign, spaces, a
// hex prefix or a value too large for the result throws ConversionError.
TEST(ToNumber, StrictDecimal) {
  EXPECT_EQ(toNumber("0042"), 42);
  for (const char* bad : {"", "-1", "+1", " 1", "1 ", "0x10", "99999999999"}) {
    EXPECT_THROW(toNumber(bad), ConversionError) << bad;
  }
}

// rfind with position 0 tests that the text starts with the help line. The end must hold both
// paths as passed, and the hidden options -EC, -Xparent and -Xnowmi must not appear anywhere.
TEST(Usage, EndsWithTheTwoPaths) {
  std::ostringstream out;
  printUsage(out, "/cfg/properties.json", "/logs");
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("   --help     Show this message\n\nInformation\n", 0), 0u);
  EXPECT_NE(text.find("                 e.g. -f \"C:\\Users\\Tovi\\update.S37\"\n"), std::string::npos);
  EXPECT_NE(text.find("                 e.g. (Windows) -c 2 (linux) -c /dev/ttyACM0\n"), std::string::npos);
  const std::string tail =
      "   -BCC       Enable block check character over Single Cable RS232.\n\n"
      "Properties are located at: \n   /cfg/properties.json\n\nLog files are located at: \n   /logs\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.find("-EC"), std::string::npos);
  EXPECT_EQ(text.find("-Xparent"), std::string::npos);
  EXPECT_EQ(text.find("-Xnowmi"), std::string::npos);
}

}  // namespace
}  // namespace zentup
