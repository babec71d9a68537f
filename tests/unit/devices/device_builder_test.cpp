/*
 * Tests turning a profile into a device: `buildDevice`, serial-member validation, `Affixes`
 * checks, port-path composition and typed reading of profile members. Each case wraps JSON in a
 * `ProfileJson` and passes its `ref()` to `buildDevice` with a `{port name, model text,
 * model-by-name flag}` triple and the property store. A failed build returns null. The summary
 * log, read back through `summaryLines()` on the `LogFilesTest` fixture, must then hold the exact
 * explanation lines. A successful serial build logs one `DevicePath` line, so every expectation is
 * an exact, ordered line match.
 */
#include "devices/device_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/errors.h"
#include "config/property_store.h"
#include "device_test_support.h"

namespace zentup {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using test::ProfileJson;

// Indented follow-up lines that come after each "An invalid X of Y" line; matching is exact, so
// the trailing space at the end of the first DataBits line is part of the expected text.
const std::vector<std::string> kBaudLines = {
    "  A valid BaudRate must be one of (1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200)",
    "  and must match the baud rate used to configure your Device."};
const std::vector<std::string> kDataBitsLines = {
    "  A valid DataBits must be one of (7, 8) and must match the ",
    "  DataBits used to configure your Device."};
const std::vector<std::string> kParityLines = {
    "  A valid Parity must be one of (Even, None, Odd) and must",
    "  match the Parity used to configure your Device."};
const std::vector<std::string> kStopBitsLines = {
    "  A valid StopBits must be one of (1, 2) and must match the",
    "  StopBits used to configure your Device."};

// Builds one expected explanation block, the first line followed by the shared lines, e.g. ("An
// invalid StopBits of 0 …", kStopBitsLines) gives three lines.
std::vector<std::string> explanation(const std::string& first, const std::vector<std::string>& rest) {
  std::vector<std::string> lines{first};
  lines.insert(lines.end(), rest.begin(), rest.end());
  return lines;
}

// Concatenates blocks in the order given, because the log reports every failing member in turn:
// BaudRate, DataBits, Parity, StopBits.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

// All four members valid and without braces, so tests can splice them after an `Interface` member
// inside a larger object.
const std::string kGoodSerial =
    R"("BaudRate": 9600, "DataBits": 8, "Parity": "None", "StopBits": 1)";

class DeviceBuilder : public test::LogFilesTest {};

// COM3 becomes /dev/ttyS2 (COMn maps to ttyS(n-1)); Parity "None" is stored as 0 and one stop bit
// as 0, and a good build logs only its path.
TEST_F(DeviceBuilder, Rs232ProfileGivesSerialDeviceOnTheGivenPort) {
  ProfileJson profile("COM3", R"({"Interface": "RS-232", )" + kGoodSerial + "}");
  const auto device = buildDevice(profile.ref(), {"COM3", "", false}, propertyStore());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->kind(), KindSerial);
  EXPECT_EQ(device->name(), "COM3");
  EXPECT_EQ(device->pathText(), "/dev/ttyS2");
  const SerialParameters& serial = *device->serialParameters();
  EXPECT_EQ(serial.baudRate, 9600);
  EXPECT_EQ(serial.parity, 0);
  EXPECT_EQ(serial.stopBits, 0);
  EXPECT_EQ(serial.dataBits, 8);
  EXPECT_THAT(summaryLines(), ElementsAre("DevicePath: /dev/ttyS2"));
}

// One profile fragment and the exact summary lines its failure must produce.
struct ValidationRow {
  const char* members;
  std::vector<std::string> lines;
};

// Validation does not stop at the first bad member: row one reports both BaudRate and Parity.
// Lower-case "none" is rejected. A missing member reports -1 for numbers and empty text for
// Parity, which gives the double space in "of  was".
TEST_F(DeviceBuilder, EveryInvalidSerialMemberIsExplainedAndNoDeviceIsBuilt) {
  const std::vector<ValidationRow> rows = {
      {R"("BaudRate": 300, "DataBits": 8, "Parity": "none", "StopBits": 1)",
       joined({explanation("An invalid BaudRate of 300 was specified in properties.json", kBaudLines),
               explanation("An invalid Parity of none was specified in properties.json", kParityLines)})},
      {R"("BaudRate": 9600, "DataBits": 9, "Parity": "Odd", "StopBits": 1)",
       explanation("An invalid DataBits of 9 was specified in properties.json", kDataBitsLines)},
      {R"("BaudRate": 9600, "DataBits": 8, "Parity": "Mark", "StopBits": 1)",
       explanation("An invalid Parity of Mark was specified in properties.json", kParityLines)},
      {R"("BaudRate": 9600, "DataBits": 8, "Parity": "Even", "StopBits": 0)",
       explanation("An invalid StopBits of 0 was specified in properties.json", kStopBitsLines)},
      {R"("Note": "nothing else")",
       joined({explanation("An invalid BaudRate of -1 was specified in properties.json", kBaudLines),
               explanation("An invalid DataBits of -1 was specified in properties.json", kDataBitsLines),
               explanation("An invalid Parity of  was specified in properties.json", kParityLines),
               explanation("An invalid StopBits of -1 was specified in properties.json", kStopBitsLines)})},
      // Values of another JSON type count as missing.
      {R"("BaudRate": 9600.0, "DataBits": "8", "Parity": 0, "StopBits": true)",
       joined({explanation("An invalid BaudRate of -1 was specified in properties.json", kBaudLines),
               explanation("An invalid DataBits of -1 was specified in properties.json", kDataBitsLines),
               explanation("An invalid Parity of  was specified in properties.json", kParityLines),
               explanation("An invalid StopBits of -1 was specified in properties.json", kStopBitsLines)})},
  };
  // The same serial checks apply to all four serial-based interfaces; the valid `Affixes` keep the
  // single-cable and service-port kinds from failing for another reason.
  for (const char* interface : {"RS-232", "SC/RS-232", "SC-COM", "SERVICEPORT"}) {
    for (const ValidationRow& row : rows) {
      SCOPED_TRACE(std::string(interface) + " " + row.members);
      // Cleared on each pass so the comparison sees only this row's lines.
      restartLogs();
      ProfileJson profile("P", std::string(R"({"Interface": ")") + interface + R"(", "Affixes": [2, 3], )" +
                                   row.members + "}");
      // No `DevicePath` line is expected, so a failed validation must stop before the path is
      // logged.
      EXPECT_EQ(buildDevice(profile.ref(), {"COM1", "", false}, propertyStore()), nullptr);
      EXPECT_THAT(summaryLines(), ElementsAreArray(row.lines));
    }
  }
}

// Present but invalid values are not kept: baud rate and data bits drop to 0, parity and stop bits
// to -1.
TEST_F(DeviceBuilder, FailedMembersAreStoredAsZeroOrMinusOne) {
  ProfileJson profile("P", R"({"BaudRate": 110, "DataBits": 6, "Parity": "even", "StopBits": 3})");
  SerialParameters serial;
  EXPECT_FALSE(readSerialParameters(profile.ref(), serial));
  EXPECT_EQ(serial.baudRate, 0);
  EXPECT_EQ(serial.dataBits, 0);
  EXPECT_EQ(serial.parity, -1);
  EXPECT_EQ(serial.stopBits, -1);
}

// Parity is encoded None 0, Odd 1, Even 2, and stop bits 1 as 0 and 2 as 2, while baud rate and
// data bits keep their numbers. Reusing `serial` shows the second read overwrites the first.
TEST_F(DeviceBuilder, ValidMembersAreStoredInPortEncodings) {
  ProfileJson even("P", R"({"BaudRate": 14400, "DataBits": 7, "Parity": "Even", "StopBits": 2})");
  ProfileJson odd("P", R"({"BaudRate": 1200, "DataBits": 8, "Parity": "Odd", "StopBits": 1})");
  SerialParameters serial;
  ASSERT_TRUE(readSerialParameters(even.ref(), serial));
  EXPECT_EQ(serial.baudRate, 14400);
  EXPECT_EQ(serial.dataBits, 7);
  EXPECT_EQ(serial.parity, 2);
  EXPECT_EQ(serial.stopBits, 2);
  ASSERT_TRUE(readSerialParameters(odd.ref(), serial));
  EXPECT_EQ(serial.parity, 1);
  EXPECT_EQ(serial.stopBits, 0);
  EXPECT_THAT(summaryLines(), ElementsAre());
}

// 230400 is rejected, the stored rate becomes 0 and the standard explanation is logged with the
// rejected number.
TEST_F(DeviceBuilder, BaudRateAcceptsTheNineRatesOnly) {
  for (int rate : {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200}) {
    SerialParameters serial;
    EXPECT_TRUE(validateBaudRate(rate, serial)) << rate;
    EXPECT_EQ(serial.baudRate, rate);
  }
  EXPECT_THAT(summaryLines(), ElementsAre());
  SerialParameters serial;
  EXPECT_FALSE(validateBaudRate(230400, serial));
  EXPECT_EQ(serial.baudRate, 0);
  EXPECT_THAT(summaryLines(),
              ElementsAreArray(explanation("An invalid BaudRate of 230400 was specified in properties.json",
                                           kBaudLines)));
}

// An absent member, three elements, one element, a scalar or a string element each give null with
// no summary line, unlike serial errors. Two integers are cut to their low byte: -1 becomes 0xFF
// and 259 becomes 259 - 256 = 3.
TEST_F(DeviceBuilder, AffixesMustBeTwoIntegersAndAreCutToBytes) {
  const std::string serial = R"({"Interface": "SC/RS-232", )" + kGoodSerial;
  for (const char* affixes : {"", R"(, "Affixes": [2, 3, 4])", R"(, "Affixes": [2])", R"(, "Affixes": 2)",
                              R"(, "Affixes": [2, "3"])"}) {
    SCOPED_TRACE(affixes);
    ProfileJson profile("SC", serial + affixes + "}");
    EXPECT_EQ(buildDevice(profile.ref(), {"COM1", "", false}, propertyStore()), nullptr);
  }
  EXPECT_THAT(summaryLines(), ElementsAre());

  ProfileJson cut("SC", serial + R"(, "Affixes": [-1, 259]})");
  const auto device = buildDevice(cut.ref(), {"COM1", "", false}, propertyStore());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->kind(), KindSingleCable);
  EXPECT_EQ(device->singleCableParameters()->prefix, 0xFF);
  EXPECT_EQ(device->singleCableParameters()->suffix, 0x03);
  EXPECT_FALSE(device->singleCableParameters()->blockCheck);
  EXPECT_EQ(device->pathText(), "/dev/ttyS0");
}

// The service-port record gets a buffer of 200000. Affix 83 is stored as 0x53, and a port name
// already under /dev is used unchanged.
TEST_F(DeviceBuilder, ServicePortProfileGetsFullBufferSize) {
  ProfileJson profile("ServicePort", R"({"Interface": "SERVICEPORT", "Affixes": [83, 3], )" + kGoodSerial + "}");
  const auto device = buildDevice(profile.ref(), {"/dev/ttyUSB1", "", false}, propertyStore());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->kind(), KindServicePort);
  EXPECT_EQ(device->servicePortParameters()->bufferSize, 200000);
  EXPECT_EQ(device->servicePortParameters()->prefix, 0x53);
  EXPECT_EQ(device->pathText(), "/dev/ttyUSB1");
}

// USB/COM skips serial validation: BaudRate 300 and Parity "x" raise no error, and the device
// keeps its 9600 default. COM4 maps to /dev/ttyS3.
TEST_F(DeviceBuilder, UsbComIgnoresTheProfileSerialMembers) {
  ProfileJson profile("USBCOM", R"({"Interface": "USB/COM", "BaudRate": 300, "Parity": "x"})");
  const auto device = buildDevice(profile.ref(), {"COM4", "", false}, propertyStore());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->kind(), KindUsbCom);
  EXPECT_EQ(device->serialParameters()->baudRate, 9600);
  EXPECT_EQ(device->usbIdentity()->usage, 0);
  EXPECT_TRUE(device->usbIdentity()->tryOemBulk);
  EXPECT_THAT(summaryLines(), ElementsAre("DevicePath: /dev/ttyS3"));
}

// A default `ProfileRef` behaves as a profile with an empty name and an empty `Interface`; both
// failures are named, in call order.
TEST_F(DeviceBuilder, UnknownInterfaceIsNamedInTheSummaryLog) {
  ProfileJson profile("Handheld", R"({"Interface": "usb-oem", "Usage": "4B00"})");
  EXPECT_EQ(buildDevice(profile.ref(), {}, propertyStore()), nullptr);
  EXPECT_EQ(buildDevice(ProfileRef{}, {}, propertyStore()), nullptr);
  EXPECT_THAT(summaryLines(),
              ElementsAre(R"(The profile named "Handheld" has an invalid "Interface" value of "usb-oem")",
                          R"(The profile named "" has an invalid "Interface" value of "")"));
}

// The flag picks the field the model text goes into: false fills `topModelNumber`, true fills
// `modelName`, and the other stays empty.
TEST_F(DeviceBuilder, ModelSelectorFillsOneOfTheTwoModelFields) {
  ProfileJson profile("P", R"({"Interface": "USB/COM"})");
  const auto byNumber = buildDevice(profile.ref(), {"", "HH7000", false}, propertyStore());
  const auto byName = buildDevice(profile.ref(), {"", "HH7000", true}, propertyStore());
  ASSERT_NE(byNumber, nullptr);
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byNumber->topModelNumber(), "HH7000");
  EXPECT_EQ(byNumber->modelName(), "");
  EXPECT_EQ(byName->topModelNumber(), "");
  EXPECT_EQ(byName->modelName(), "HH7000");
}

// One case for `composePortPath`: the port name argument, the raw `WindowsPort` JSON and the
// expected path.
struct PortRow {
  const char* portName;
  const char* windowsPort;  // JSON text of the member, empty for none
  const char* path;
};

// A port name wins over `WindowsPort`: COMn maps to /dev/ttySn-1 and a /dev path is kept. Without
// a name, an integer n > 0 maps to /dev/ttySn-1, while 0, negatives, strings and absence give "".
// "COM0" becomes /dev/COM0, not ttyS-1.
TEST(PortPath, ComposedFromPortNameOrWindowsPort) {
  const std::vector<PortRow> rows = {
      {"COM3", "", "/dev/ttyS2"},
      {"COM1", "", "/dev/ttyS0"},
      {"/dev/ttyUSB0", "", "/dev/ttyUSB0"},
      {"COM3", "4", "/dev/ttyS2"},
      {"", "4", "/dev/ttyS3"},
      {"", "0", ""},
      {"", "-1", ""},
      {"", "\"4\"", ""},
      {"", "", ""},
      {"COM0", "", "/dev/COM0"},
  };
  for (const PortRow& row : rows) {
    SCOPED_TRACE(std::string(row.portName) + " / " + row.windowsPort);
    // An empty `windowsPort` leaves the object empty, so the member is absent rather than null.
    const std::string member = *row.windowsPort ? std::string(R"("WindowsPort": )") + row.windowsPort : "";
    ProfileJson profile("P", "{" + member + "}");
    EXPECT_EQ(composePortPath(profile.ref(), row.portName), row.path);
  }
  EXPECT_EQ(composePortPath(ProfileRef{}, "COM12"), "/dev/ttyS11");
}

// With no port name the path comes from `WindowsPort`. A 0 still builds a device, with an empty
// path and the log line "DevicePath: " ending in a space.
TEST_F(DeviceBuilder, SerialDeviceWithoutPortNameUsesWindowsPort) {
  ProfileJson four("P", R"({"Interface": "RS-232", "WindowsPort": 4, )" + kGoodSerial + "}");
  ProfileJson zero("P", R"({"Interface": "RS-232", "WindowsPort": 0, )" + kGoodSerial + "}");
  EXPECT_EQ(buildDevice(four.ref(), {}, propertyStore())->pathText(), "/dev/ttyS3");
  EXPECT_EQ(buildDevice(zero.ref(), {}, propertyStore())->pathText(), "");
  EXPECT_THAT(summaryLines(), ElementsAre("DevicePath: /dev/ttyS3", "DevicePath: "));
}

// `profileNumber` takes only JSON integers that fit: 5.5, "5" and 5000000000 fall back to the
// default. `profileString` takes only strings, so null counts as absent, and a null JSON pointer
// yields the defaults.
TEST(ProfileMembers, OnlyIntegersAndStringsOfTheRightTypeCount) {
  ProfileJson profile("P", R"({"A": 5, "B": 5.5, "C": "5", "D": 5000000000, "E": null})");
  EXPECT_EQ(profileNumber(profile.ref(), "A", -1), 5);
  EXPECT_EQ(profileNumber(profile.ref(), "B", -1), -1);
  EXPECT_EQ(profileNumber(profile.ref(), "C", -1), -1);
  EXPECT_EQ(profileNumber(profile.ref(), "D", -1), -1);
  EXPECT_EQ(profileNumber(profile.ref(), "Missing", 7), 7);
  EXPECT_EQ(profileString(profile.ref(), "C", "x"), "5");
  EXPECT_EQ(profileString(profile.ref(), "A", "x"), "x");
  EXPECT_EQ(profileString(profile.ref(), "E", "x"), "x");
  EXPECT_EQ(profileNumber(ProfileRef{"P", nullptr}, "A", 3), 3);
  EXPECT_EQ(profileString(ProfileRef{"P", nullptr}, "C", "y"), "y");
}

}  // namespace
}  // namespace zentup
