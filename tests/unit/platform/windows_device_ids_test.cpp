#include <gtest/gtest.h>

#include "platform/windows_device_ids.h"

namespace zentup::platform {
namespace {

TEST(HidInterfaceIds, SecondPartInUpperCaseAndThirdAsItIs) {
  const auto ids = hidInterfaceIdsOf(
      "\\\\?\\hid#vid_f00d&pid_0b0e&mi_00#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(ids->hardwareKey, "VID_F00D&PID_0B0E&MI_00");
  EXPECT_EQ(ids->instanceId, "7&1a2b3c4d&0&0000");
}

TEST(HidInterfaceIds, PathWithFewerThanThreePartsHasNone) {
  EXPECT_FALSE(hidInterfaceIdsOf("/dev/hidraw0").has_value());
  EXPECT_FALSE(hidInterfaceIdsOf("\\\\?\\hid#vid_f00d&pid_0b0e").has_value());
  EXPECT_TRUE(hidInterfaceIdsOf("a#b#").has_value());
}

TEST(UsbParentKey, InstanceNameLosesItsLastAmpersandPart) {
  EXPECT_EQ(parentKeyOfInstanceName("6&2f3c1b2&0&1"), "6&2f3c1b2&0");
  EXPECT_EQ(parentKeyOfInstanceName("7300-ABC123"), "7300-ABC123");
  EXPECT_EQ(parentKeyOfInstanceName(""), "");
}

// The part of the parent's id after its last backslash must be the serial number, whole.
TEST(AssociatedPortMatch, ParentIdNamesTheSerialNumberOnlyExactly) {
  struct Case {
    const char* parentId;
    const char* serialNumber;
    bool names;
  };
  const Case cases[] = {
      {"USB\\VID_F00D&PID_0B0E\\7300-ABC123", "7300-ABC123", true},
      {"USB\\VID_F00D&PID_0B0E\\7300-ABC1234", "7300-ABC123", false},  // longer serial number
      {"USB\\VID_F00D&PID_0B0E\\X7300-ABC123", "7300-ABC123", false},  // serial number inside
      {"USB\\VID_F00D&PID_0B0E\\7300-abc123", "7300-ABC123", false},   // case counts
      {"USB\\VID_F00D&PID_0B0E\\7300-ABC123", "F00D", false},          // part of the hardware id
      {"USB\\VID_F00D&PID_0B0E\\ABCD", "ABCD", true},                  // four characters suffice
      {"USB\\VID_F00D&PID_0B0E\\ABC", "ABC", false},                   // three do not
      {"USB\\VID_F00D&PID_0B0E\\", "", false},                         // an empty one never
      {"A-SERIAL-WITH-MORE-THAN-THIRTY-TWO-CHARACTERS", "A-SERIAL-WITH-MORE-THAN-THIRTY-TWO-CHARACTERS", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parentIdNamesSerialNumber(c.parentId, c.serialNumber), c.names) << c.parentId << " / " << c.serialNumber;
  }
}

}  // namespace
}  // namespace zentup::platform
