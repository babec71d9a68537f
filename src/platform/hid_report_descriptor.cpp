/*
 * Walks a HID report descriptor item by item, tracking collection depth and the first usage seen
 * since the last main item. Each Collection opened at depth zero records that usage. Every main
 * item clears it, so a usage counts only for the collection that directly follows it.
 */
#include "platform/hid_report_descriptor.h"

#include <cstddef>

namespace zentup::platform {

namespace {

constexpr std::uint8_t kLongItem = 0xFE;
constexpr int kMainItem = 0;
constexpr int kLocalItem = 2;
constexpr int kCollectionTag = 0xA;
constexpr int kEndCollectionTag = 0xC;
constexpr int kUsageTag = 0x0;

// A short item's data, little-endian, of 0, 1, 2 or 4 bytes.
std::uint32_t itemData(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

}  // namespace

std::vector<std::uint16_t> topLevelUsages(const std::vector<std::uint8_t>& descriptor) {
  std::vector<std::uint16_t> usages;
  // The first usage since the last main item.
  bool haveUsage = false;
  std::uint16_t usage = 0;
  int depth = 0;
  std::size_t at = 0;
  while (at < descriptor.size()) {
    const std::uint8_t prefix = descriptor[at];
    if (prefix == kLongItem) {
      if (at + 1 >= descriptor.size()) break;
      // A long item's second byte is its data length; with the prefix and tag bytes the item spans
      // 3 + length bytes.
      at += 3 + descriptor[at + 1];
      continue;
    }
    // Size code 3 means four data bytes, not three: prefix 0x0B gives 4.
    const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    // Stops at an item whose data would run past the end, so a cut-short descriptor keeps the
    // usages found before it.
    if (at + 1 + size > descriptor.size()) break;
    const int type = (prefix >> 2) & 3;
    const int tag = prefix >> 4;
    if (type == kLocalItem && tag == kUsageTag && !haveUsage) {
      // For a four-byte usage item the high half is dropped and only the low 16 bits are kept.
      usage = static_cast<std::uint16_t>(itemData(descriptor, at + 1, size) & 0xFFFF);
      haveUsage = true;
    } else if (type == kMainItem) {
      if (tag == kCollectionTag) {
        if (depth == 0 && haveUsage) usages.push_back(usage);
        ++depth;
      } else if (tag == kEndCollectionTag && depth > 0) {
        --depth;
      }
      haveUsage = false;
    }
    at += 1 + size;
  }
  return usages;
}

}  // namespace zentup::platform
