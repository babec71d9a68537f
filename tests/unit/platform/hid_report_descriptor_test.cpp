// The usages of a report descriptor's top-level collections: what a HID interface is for.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/hid_report_descriptor.h"

namespace zentup::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Usages = std::vector<std::uint16_t>;

struct DescriptorCase {
  const char* name;
  Bytes descriptor;
  Usages usages;
};

class TopLevelUsages : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(TopLevelUsages, AreTheUsagesBeforeEachOutermostCollection) {
  EXPECT_EQ(topLevelUsages(GetParam().descriptor), GetParam().usages);
}

// A vendor-page collection with a nested collection and a report whose usages are not top level.
const Bytes kScannerCollection = {0x06, 0x00, 0xFF, 0x0A, 0x00, 0x4B, 0xA1, 0x01, 0x09, 0x02, 0xA1, 0x02, 0x09,
                                  0x03, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02, 0xC0, 0xC0};

INSTANTIATE_TEST_SUITE_P(
    Descriptors, TopLevelUsages,
    ::testing::Values(
        DescriptorCase{"Empty", {}, {}},
        DescriptorCase{"OneCollectionWithNestedUsages", kScannerCollection, {0x4B00}},
        DescriptorCase{"TwoTopLevelCollections",
                       {0x06, 0x00, 0xFF, 0x0A, 0x00, 0x4A, 0xA1, 0x01, 0xC0, 0x0A, 0x00, 0xA0, 0xA1, 0x01, 0xC0},
                       {0x4A00, 0xA000}},
        // A one-byte usage (a keyboard's 06 on page 01) and a four-byte usage carrying its page.
        DescriptorCase{"ShortAndExtendedUsages",
                       {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0, 0x0B, 0x00, 0xA0, 0x00, 0xFF, 0xA1, 0x01, 0xC0},
                       {0x0006, 0xA000}},
        DescriptorCase{"OnlyTheFirstUsageBeforeACollectionCounts",
                       {0x0A, 0x00, 0x4B, 0x0A, 0x00, 0x4A, 0xA1, 0x01, 0xC0},
                       {0x4B00}},
        DescriptorCase{"ACollectionWithoutUsageIsLeftOut", {0xA1, 0x01, 0xC0, 0x0A, 0x00, 0x4B, 0xA1, 0x01, 0xC0}, {0x4B00}},
        DescriptorCase{"ALongItemIsSkipped", {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x0A, 0x00, 0x4B, 0xA1, 0x01, 0xC0}, {0x4B00}},
        DescriptorCase{"CutShortInsideAnItem", {0x0A, 0x00, 0x4B, 0xA1, 0x01, 0xC0, 0x0A, 0x00}, {0x4B00}},
        DescriptorCase{"CutShortInsideALongItem", {0x0A, 0x00, 0x4B, 0xA1, 0x01, 0xC0, 0xFE, 0x09, 0x00}, {0x4B00}},
        DescriptorCase{"AnEndWithoutCollectionIsIgnored", {0xC0, 0x0A, 0x00, 0x4B, 0xA1, 0x01, 0xC0}, {0x4B00}}),
    [](const ::testing::TestParamInfo<DescriptorCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zentup::platform
