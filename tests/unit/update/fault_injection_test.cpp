/*
 * Tests FaultInjection, which picks an injected record answer from text regardless of case and
 * arms it at a percentage position among the records.
 */
#include <gtest/gtest.h>

#include "update/fault_injection.h"

namespace zentup {
namespace {

// Half of 10 records arms only index 5, while half of 1000 arms indices 500 through 509. At 100
// percent, none of indices 0 to 9 arms, and TIMEOUT and empty text never arm.
TEST(FaultInjection, ArmsAtThePercentageOfTheRecord) {
  const FaultInjection nak(50, "nak");
  EXPECT_EQ(nak.answer(), RecordAnswer::Nak);
  EXPECT_FALSE(nak.armed(4, 10));
  EXPECT_TRUE(nak.armed(5, 10));
  EXPECT_FALSE(nak.armed(6, 10));
  const FaultInjection many(50, "Bell");
  EXPECT_TRUE(many.armed(500, 1000));
  EXPECT_TRUE(many.armed(509, 1000));
  EXPECT_FALSE(many.armed(510, 1000));
  for (int j = 0; j < 10; ++j) EXPECT_FALSE(FaultInjection(100, "CANCEL").armed(j, 10));
  EXPECT_FALSE(FaultInjection(50, "TIMEOUT").armed(5, 10));
  EXPECT_FALSE(FaultInjection(50, "").armed(5, 10));
}

// NO_RESPONSE injects Unknown and then disarms, while cancel stays armed after injecting.
TEST(FaultInjection, NakAndNoResponseAreConsumedCancelStays) {
  FaultInjection nak(50, "NO_RESPONSE");
  EXPECT_EQ(nak.inject(), RecordAnswer::Unknown);
  EXPECT_FALSE(nak.armed(5, 10));
  FaultInjection cancel(50, "cancel");
  EXPECT_EQ(cancel.inject(), RecordAnswer::Cancel);
  EXPECT_TRUE(cancel.armed(5, 10));
}

}  // namespace
}  // namespace zentup
