// What a stream takes from the properties: the time scale of its fixed pauses and the vendor
// ids a USB-OEM scanner is searched under.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "channel/hid_discovery.h"
#include "channel/stream_settings.h"
#include "config/property_store.h"
#include "config/time_scale.h"
#include "protocol/stream_settings_reading.h"
#include "unit/channel/channel_test_support.h"

namespace zentup {
namespace {

// Gives each test useProperties and propertyStore to set and read the properties.
class Settings : public test::ChannelTest {};

// The cases are scaledMilliseconds(1000, percent). With no key the pause stays 1000, as at 100
// percent. 50 gives 500, and 0 or a negative percent gives 0. The string "10" is not taken as a
// number, so the pause stays 1000.
TEST_F(Settings, TimeScaleScalesFixedPauses) {
  struct Case {
    const char* properties;
    int expected;
  };
  const Case cases[] = {
      {"{}", 1000},
      {R"({"dev": {"time_scale_percent": 50}})", 500},
      {R"({"dev": {"time_scale_percent": 0}})", 0},
      {R"({"dev": {"time_scale_percent": -20}})", 0},
      {R"({"dev": {"time_scale_percent": "10"}})", 1000},
  };
  for (const Case& c : cases) {
    useProperties(c.properties);
    EXPECT_EQ(scaledMilliseconds(1000, timeScalePercent(propertyStore())), c.expected) << c.properties;
  }
}

// The hex string is read without regard to case and searched ahead of 0x03F0. An empty value,
// non-hex characters, a space, or 24186 given as a JSON number (0x5E7A's value) leave only 0x03F0.
TEST_F(Settings, VendorIdsSearched) {
  struct Case {
    const char* properties;
    std::vector<std::uint16_t> expected;
  };
  const Case cases[] = {
      {R"({"ScannerVendorId": "5E7A"})", {0x5E7A, 0x03F0}},
      {R"({"ScannerVendorId": "5e7a"})", {0x5E7A, 0x03F0}},
      {"{}", {0x03F0}},
      {R"({"ScannerVendorId": ""})", {0x03F0}},
      {R"({"ScannerVendorId": "zz"})", {0x03F0}},
      {R"({"ScannerVendorId": "5E7Q"})", {0x03F0}},
      {R"({"ScannerVendorId": " "})", {0x03F0}},
      {R"({"ScannerVendorId": 24186})", {0x03F0}},
  };
  for (const Case& c : cases) {
    useProperties(c.properties);
    EXPECT_EQ(searchedVendorIds(readStreamSettings(propertyStore()).scannerVendorId), c.expected) << c.properties;
  }
}

}  // namespace
}  // namespace zentup
