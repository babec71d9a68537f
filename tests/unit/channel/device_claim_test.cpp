// The devices a run holds: one lock per scanner, taken once, refused to a second run.

#include <unistd.h>

#include <gtest/gtest.h>

#include "channel/device_claim.h"
#include "support/scoped_environment.h"
#include "support/temp_folder.h"

namespace zentup {
namespace {

class Claims : public ::testing::Test {
 protected:
  test::TempFolder temp_;
  // This member must come after temp_, whose path it uses, because members are built in
  // declaration order. Pointing the lock folder there keeps these locks apart from any real run's.
  const test::ScopedEnvironment lockFolder_{"ZENTUP_LOCK_FOLDER", temp_.file("locks")};
};

TEST_F(Claims, RunTakesEachScannerOnceAndASecondRunIsRefused) {
  DeviceClaim run;
  EXPECT_TRUE(run.claim("/dev/ttyACM0", false, "/dev/ttyACM0").succeeded());
  EXPECT_TRUE(run.claim("/dev/ttyACM0", false, "/dev/ttyACM0").succeeded()) << "a later opening of the same scanner";
  EXPECT_EQ(run.heldCount(), 1u);

  DeviceClaim other;
  // Both claims live in this one process, so the refusal names this process's id. The third
  // argument is only the name shown in the message.
  const Outcome refused = other.claim("/dev/ttyACM0", false, "COM3");
  EXPECT_EQ(refused.code(), kCodeDeviceBusy);
  EXPECT_EQ(refused.message(),
            "Device COM3 is in use by another zentup run (process " + std::to_string(::getpid()) + ")");

  run.releaseAll();
  // After releaseAll the lock is free, and the other claim now succeeds.
  EXPECT_TRUE(other.claim("/dev/ttyACM0", false, "COM3").succeeded());
}

TEST(DeviceNames, WindowsPortPathLosesItsDevicePrefix) {
  EXPECT_EQ(deviceNameOf("\\\\.\\COM7"), "COM7");
  EXPECT_EQ(deviceNameOf("/dev/ttyACM0"), "/dev/ttyACM0");
  EXPECT_EQ(deviceInUseByAnotherProgram("COM7").message(), "Device COM7 is in use by another program");
}

}  // namespace
}  // namespace zentup
