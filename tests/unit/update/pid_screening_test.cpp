/*
 * Checks PidScreening, a set of product ids written as hex ids or as inclusive ranges. It is
 * filled either entry by entry with add, or from the AlternateTransferUnsupportedPids setting of a
 * PropertyStore.
 */
#include <gtest/gtest.h>

#include "config/property_store.h"
#include "support/temp_folder.h"
#include "update/pid_screening.h"

namespace zentup {
namespace {

// add refuses non-hex digits, reversed ranges, more than four digits and empty text. Both ends of
// a range are included, and lower-case hex letters are accepted.
TEST(PidScreening, SingleIdsAndRanges) {
  PidScreening screening;
  EXPECT_TRUE(screening.add("7A73"));
  EXPECT_TRUE(screening.add("4000-40ff"));
  EXPECT_FALSE(screening.add("12G1"));
  EXPECT_FALSE(screening.add("50-40"));
  EXPECT_FALSE(screening.add("12345"));
  EXPECT_FALSE(screening.add(""));
  EXPECT_TRUE(screening.lists(0x7A73));
  EXPECT_FALSE(screening.lists(0x7A74));
  EXPECT_TRUE(screening.lists(0x4000));
  EXPECT_TRUE(screening.lists(0x40FF));
  EXPECT_FALSE(screening.lists(0x4100));
}

// The number 7 and the text "bad" are skipped while the other entries still load. Reloading the
// store with no such key leaves nothing listed.
TEST(PidScreening, FromSettings) {
  test::TempFolder temp;
  test::writeFile(temp.file("p.json"), R"({"AlternateTransferUnsupportedPids": ["7B33", 7, "7A00-7AFF", "bad"]})");
  PropertyStore store;
  ASSERT_TRUE(store.load(temp.file("p.json")));
  const PidScreening screening = PidScreening::fromSettings(store);
  EXPECT_TRUE(screening.lists(0x7B33));
  EXPECT_TRUE(screening.lists(0x7A50));
  EXPECT_FALSE(screening.lists(0x0007));
  test::writeFile(temp.file("q.json"), R"({})");
  ASSERT_TRUE(store.load(temp.file("q.json")));
  EXPECT_FALSE(PidScreening::fromSettings(store).lists(0x7B33));
}

}  // namespace
}  // namespace zentup
