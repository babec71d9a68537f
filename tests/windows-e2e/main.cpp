// The end-to-end tests of zentup.exe under Wine. They run inside the Wine prefix that
// scripts/test-windows boots for its run, and say so when started without one.

#include <gtest/gtest.h>

#include <iostream>

#include "wine_case.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  zentup::test::WineSetup setup;
  const std::string missing = zentup::test::readWineSetup(setup);
  if (!missing.empty()) {
    std::cerr << "zentup_windows_e2e_tests runs zentup.exe under Wine and needs (scripts/test-windows sets them):\n"
              << missing;
    return 1;
  }
  zentup::test::useWineSetup(setup);
  return RUN_ALL_TESTS();
}
