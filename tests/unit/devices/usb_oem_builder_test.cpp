/*
 * Checks how buildDevice makes USB-OEM devices from a profile. It covers reading Usage, the
 * TryOEMBulk switch, and the product id taken from the Models table in the process-wide
 * properties. The UsbOemBuilder fixture parses a Models table into propertyStore() in SetUp and
 * empties it in TearDown, so later tests never see these models. build() pastes the given members
 * into a profile named "Handheld" with Interface USB-OEM and passes the request along. Accepted
 * usages give a device and a DevicePath line. Unknown usages give no device and a traffic error.
 * Non-hexadecimal text raises ConversionError.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/errors.h"
#include "config/property_store.h"
#include "device_test_support.h"
#include "devices/device_builder.h"

namespace zentup {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using test::ProfileJson;

// The logs, and a models table in the process-wide properties for the Pid lookups.
class UsbOemBuilder : public test::LogFilesTest {
 protected:
  void SetUp() override {
    test::LogFilesTest::SetUp();
    // Four models cover four Pid cases: plain hexadecimal, a leading blank with 0x, a letter that
    // is not hexadecimal, and no Pid at all.
    propertyStore().document().Parse(R"({"Models": {
        "HH7000": {"Pid": "7C42"},
        "HH7100": {"Pid": " 0x7ca5"},
        "HH7200": {"Pid": "7CG0"},
        "HH7300": {"Patterns": ["73"]}}})");
    ASSERT_FALSE(propertyStore().document().HasParseError());
  }
  void TearDown() override {
    // SetObject leaves an empty object, so the Models table is gone for later tests.
    propertyStore().document().SetObject();
    test::LogFilesTest::TearDown();
  }

  // members must be empty or start with a comma, because it is pasted after the Interface member.
  static std::unique_ptr<Device> build(const std::string& members, const BuildRequest& request = {}) {
    ProfileJson profile("Handheld", R"({"Interface": "USB-OEM")" + members + "}");
    return buildDevice(profile.ref(), request, propertyStore());
  }
};

TEST_F(UsbOemBuilder, AcceptedUsagesGiveDeviceWithoutPath) {
  struct Row {
    const char* usage;
    std::int32_t value;
  };
  // C library base-16 reading: blanks, sign and 0x prefix; the number is cut to 16 bits.
  for (const Row& row : {Row{"4B00", 0x4B00}, Row{"4a00", 0x4A00}, Row{"A000", 0xA000}, Row{" 0x4B00", 0x4B00},
                         Row{"+a000", 0xA000}, Row{"14A00", 0x4A00}}) {
    // The usage text is named in any failure from this row.
    SCOPED_TRACE(row.usage);
    // Trace of "14A00": base 16 gives 0x14A00, and cutting it to 16 bits keeps 0x4A00.
    const auto device = build(std::string(R"(, "Usage": ")") + row.usage + "\"");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->kind(), KindUsbOem);
    EXPECT_EQ(device->usbIdentity()->usage, row.value);
    EXPECT_TRUE(device->usbIdentity()->tryOemBulk);
    // The default request names no model, so no Pid is looked up and productId stays 0.
    EXPECT_EQ(device->usbIdentity()->productId, 0);
    EXPECT_EQ(device->pathText(), "");
    EXPECT_EQ(device->name(), "Handheld");
  }
  // A plain string used as a matcher compares for equality. Each build adds a DevicePath line with
  // an empty path.
  EXPECT_THAT(summaryLines().back(), "DevicePath: ");
  // Accepted usages write nothing to the traffic log.
  EXPECT_THAT(trafficLines(), ElementsAre());
}

TEST_F(UsbOemBuilder, OtherUsagesAreLoggedAndGiveNoDevice) {
  // 4C00 is valid hexadecimal but not an accepted usage, so it is logged and not raised. A missing
  // Usage and a numeric Usage both log an empty usage text.
  EXPECT_EQ(build(R"(, "Usage": "4C00")"), nullptr);
  EXPECT_EQ(build(""), nullptr);
  EXPECT_EQ(build(R"(, "Usage": 19200)"), nullptr);
  const auto lines = trafficLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], EndsWith("[ error! ] Unknown usage string 4C00"));
  EXPECT_THAT(lines[1], EndsWith("[ error! ] Unknown usage string "));
  EXPECT_THAT(lines[2], EndsWith("[ error! ] Unknown usage string "));
  // No device was built, so no DevicePath line was written.
  EXPECT_THAT(summaryLines(), ElementsAre());
}

TEST_F(UsbOemBuilder, NonHexadecimalUsageRaisesWithTextAndProfileName) {
  // A trailing blank makes "4B00 " fail just as a letter O does; leading blanks are accepted, as "
  // 0x4B00" shows.
  for (const char* usage : {"4B0O", "USB", "4B00 "}) {
    SCOPED_TRACE(usage);
    try {
      build(std::string(R"(, "Usage": ")") + usage + "\"");
      ADD_FAILURE() << "no error raised";
    } catch (const ConversionError& error) {
      EXPECT_STREQ(error.what(), "not a number");
      EXPECT_EQ(error.text(), usage);
      EXPECT_EQ(error.source(), "Handheld");
    }
  }
  // Raising comes before any DevicePath line is written.
  EXPECT_THAT(summaryLines(), ElementsAre());
}

TEST_F(UsbOemBuilder, TryOemBulkZeroTurnsBulkOff) {
  // Only the number 0 turns bulk off. The number 2 and the string "0" both leave it on.
  EXPECT_FALSE(build(R"(, "Usage": "4A00", "TryOEMBulk": 0)")->usbIdentity()->tryOemBulk);
  EXPECT_TRUE(build(R"(, "Usage": "4A00", "TryOEMBulk": 2)")->usbIdentity()->tryOemBulk);
  EXPECT_TRUE(build(R"(, "Usage": "4A00", "TryOEMBulk": "0")")->usbIdentity()->tryOemBulk);
}

TEST_F(UsbOemBuilder, ProductIdComesFromTheSelectedModel) {
  struct Row {
    const char* model;
    bool byName;
    std::uint16_t productId;
  };
  // Rows cover: a model found by name, a Pid with a blank and 0x, the same model chosen with
  // byName false, a model with no Pid, an unknown model and an empty model. Only the first three
  // get a product id.
  for (const Row& row : {Row{"HH7000", true, 0x7C42}, Row{"HH7100", true, 0x7CA5}, Row{"HH7000", false, 0x7C42},
                         Row{"HH7300", true, 0}, Row{"Unknown", false, 0}, Row{"", false, 0}}) {
    SCOPED_TRACE(row.model);
    // Capturing stderr proves that none of these rows prints a parse error.
    testing::internal::CaptureStderr();
    const auto device = build(R"(, "Usage": "4B00")", {"", row.model, row.byName});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->usbIdentity()->productId, row.productId);
    // Only the product id comes from the model; vendorId stays 0.
    EXPECT_EQ(device->usbIdentity()->vendorId, 0);
  }
}

TEST_F(UsbOemBuilder, NonHexadecimalPidIsReportedAndReadsAsZero) {
  testing::internal::CaptureStderr();
  // "7CG0" stops at G, so the Pid is reported on stderr and read as 0. The device is still built
  // and keeps its model name.
  const auto device = build(R"(, "Usage": "4B00")", {"", "HH7200", true});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error parsing PID value: not a number\n");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->usbIdentity()->productId, 0);
  EXPECT_EQ(device->modelName(), "HH7200");
  EXPECT_THAT(summaryLines(), ElementsAre("DevicePath: "));
}

}  // namespace
}  // namespace zentup
