#include <gtest/gtest.h>

#include "update/payload_format.h"

namespace zentup {
namespace {

TEST(UpdateTypeOf, UpperCasedExtensionMatchedExactly) {
  const std::vector<std::pair<std::string, UpdateType>> cases = {
      {"update.s37", UpdateS37},        {"/fw/UPDATE.S37", UpdateS37},  {"a.b.S37", UpdateS37},
      {"fw.dat", UpdateDat},            {"fw.Dat", UpdateDat},          {"pkg.swu", UpdateSwu},
      {"update.s19", UpdateUnknown},    {"fw.S3", UpdateUnknown},       {"fw.S370", UpdateUnknown},
      {"fw.hex", UpdateUnknown},        {"noextension", UpdateUnknown}, {"/dir.s37/file", UpdateUnknown},
      {"", UpdateUnknown},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(updateTypeOf(path), type) << path;
}

TEST(UpdateTypeOf, NumberedAsTheUpdateReportsThem) {
  EXPECT_EQ(static_cast<int>(updateTypeOf("a.S37")), 0);
  EXPECT_EQ(static_cast<int>(updateTypeOf("a.DAT")), 1);
  EXPECT_EQ(static_cast<int>(updateTypeOf("a.SWU")), 2);
  EXPECT_EQ(static_cast<int>(updateTypeOf("a.S19")), 3);
}

TEST(DecodeHexDigit, TextDigitsRawNibblesAndInvalidBytes) {
  const std::vector<std::pair<std::uint8_t, int>> cases = {
      {'0', 0},   {'9', 9},    {'A', 10},   {'F', 15},   {'a', 10},  {'f', 15},  {0x00, 0},
      {0x07, 7},  {0x0F, 15},  {0x10, -1},  {'G', -1},   {'g', -1},  {'/', -1},  {':', -1},
      {'@', -1},  {'`', -1},   {' ', -1},   {0xFF, -1},  {0x8A, -1},
  };
  for (const auto& [byte, value] : cases) EXPECT_EQ(decodeHexDigit(byte), value) << int(byte);
}

}  // namespace
}  // namespace zentup
