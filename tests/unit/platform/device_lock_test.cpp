// The name of a scanner's lock, the same on every platform.

#include <gtest/gtest.h>

#include "platform/device_lock.h"

namespace zentup::platform {
namespace {

// One key and the readable part of the lock name expected from it.
struct NameCase {
  const char* key;
  const char* readable;  // the part before the hash
};

class LockNames : public ::testing::TestWithParam<NameCase> {};

// The name is the readable part, a dash and sixteen more characters, with no slash, backslash or
// colon.
TEST_P(LockNames, KeepTheLastElementReadableAndAddTheHash) {
  const std::string name = deviceLockName(GetParam().key);
  const std::string readable = GetParam().readable;
  ASSERT_EQ(name.size(), readable.size() + 17) << name;
  EXPECT_EQ(name.substr(0, readable.size() + 1), readable + "-");
  EXPECT_EQ(name.find_first_of("/\\:"), std::string::npos);
}

// Only the last path element is kept, and characters such as #, & and { become underscores. An
// empty key or .. gives device, and a lone slash gives an underscore.
INSTANTIATE_TEST_SUITE_P(
    Table, LockNames,
    ::testing::Values(NameCase{"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4", "1-4"},
                      NameCase{"/dev/ttyACM0", "ttyACM0"},
                      NameCase{"\\\\?\\hid#vid_5e7a&pid_7a73#7&1a2b3c&0&0000#{4d1e55b2}", "hid_vid_5e7a_pid_7a73_7_1a2b3c_0_0000__4d1e55b2_"},
                      NameCase{"COM7", "COM7"},
                      NameCase{"", "device"},
                      NameCase{"/dev/..", "device"},
                      NameCase{"/", "_"}));

// Keys whose readable parts match still get different names, while repeating a key gives the same
// name. A 500-character key's readable part stays within 48 characters.
TEST(LockNames, DifferentKeysGetDifferentNames) {
  EXPECT_NE(deviceLockName("/a/b_c"), deviceLockName("/a/b:c"));
  EXPECT_NE(deviceLockName("/x/1-4"), deviceLockName("/y/1-4"));
  EXPECT_EQ(deviceLockName("/x/1-4"), deviceLockName("/x/1-4"));
  EXPECT_LE(deviceLockName(std::string(500, 'a')).size(), 48u + 17u);
}

}  // namespace
}  // namespace zentup::platform
