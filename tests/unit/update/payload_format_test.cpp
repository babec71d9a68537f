/*
 * Checks the payload-format helpers, one table of cases at a time. It covers how a path's
 * extension picks an update type and the number reported for it, and how a byte decodes as a hex
 * digit. It also covers which longest line each type allows, and where readPayloadLine stops at a
 * length limit. Each table case streams its input into the failure message, so a failing row names
 * itself.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "update/payload_format.h"

namespace zentup {
namespace {

// The whole extension after the last dot must equal a known one, whatever its case. So "S3" and
// "S370" fall through to UpdateUnknown. A dot in a folder name, as in "/dir.s37/file", gives no
// type either.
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

// The enum values are what the update reports: S37 is 0, DAT 1, SWU 2 and an unknown extension 3.
// Reordering the enum changes these numbers.
TEST(UpdateTypeOf, NumberedAsTheUpdateReportsThem) {
  EXPECT_EQ(static_cast<int>(updateTypeOf("a.S37")), 0);
  EXPECT_EQ(static_cast<int>(updateTypeOf("a.DAT")), 1);
  EXPECT_EQ(static_cast<int>(updateTypeOf("a.SWU")), 2);
  EXPECT_EQ(static_cast<int>(updateTypeOf("a.S19")), 3);
}

// ASCII hex digits in either case decode, and so do raw nibble values 0x00 to 0x0F. Everything
// else gives -1, including the characters just outside the digit and letter ranges ('/', ':', '@',
// '`', 'G', 'g').
TEST(DecodeHexDigit, TextDigitsRawNibblesAndInvalidBytes) {
  const std::vector<std::pair<std::uint8_t, int>> cases = {
      {'0', 0},   {'9', 9},    {'A', 10},   {'F', 15},   {'a', 10},  {'f', 15},  {0x00, 0},
      {0x07, 7},  {0x0F, 15},  {0x10, -1},  {'G', -1},   {'g', -1},  {'/', -1},  {':', -1},
      {'@', -1},  {'`', -1},   {' ', -1},   {0xFF, -1},  {0x8A, -1},
  };
  for (const auto& [byte, value] : cases) EXPECT_EQ(decodeHexDigit(byte), value) << int(byte);
}

// Only DAT files get the longer USB-OEM limit of 528. S37, SWU and unknown types all use the
// S-record limit of 516.
TEST(LongestPayloadLine, UsbOemLinesForDatFilesSRecordsForTheRest) {
  EXPECT_EQ(kLongestSRecordLine, 516u);
  EXPECT_EQ(kLongestUsbOemLine, 528u);
  EXPECT_EQ(longestPayloadLine(UpdateDat), kLongestUsbOemLine);
  for (UpdateType type : {UpdateS37, UpdateSwu, UpdateUnknown}) {
    EXPECT_EQ(longestPayloadLine(type), kLongestSRecordLine) << type;
  }
}

// Lines of at most 8 bytes with the line feed: what each read gives, and what is left.
TEST(ReadPayloadLine, StopsOneBytePastTheLongestLine) {
  struct Case {
    std::string name;
    std::string text;
    PayloadLine result;
    std::string line;
    bool fed;          // the read ended at a line feed, not at the end of the text
    std::string rest;  // what is left unread: an overlong line takes one byte past the limit
  };
  const std::vector<Case> cases = {
      {"line of 7 bytes and its feed", "1234567\nnext", PayloadLine::Read, "1234567", true, "next"},
      {"carriage return stays", "12345\r\nnext", PayloadLine::Read, "12345\r", true, "next"},
      {"empty line", "\nnext", PayloadLine::Read, "", true, "next"},
      {"line of 8 bytes and its feed", "12345678\nnext", PayloadLine::Overlong, "12345678", true, "next"},
      {"line of 9 bytes", "123456789\n", PayloadLine::Overlong, "12345678", true, "\n"},
      {"last line of 8 bytes without feed", "12345678", PayloadLine::Read, "12345678", false, ""},
      {"last line of 9 bytes without feed", "123456789", PayloadLine::Overlong, "12345678", true, ""},
      {"nothing left", "", PayloadLine::End, "", false, ""},
  };
  // The line starts non-empty to show that a read replaces it rather than appends to it. eof()
  // then tells whether the text ran out before a feed. clear() lets the leftover bytes be read
  // back whatever state the read left.
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    std::string line = "left from before";
    EXPECT_EQ(readPayloadLine(in, line, 8), c.result) << c.name;
    EXPECT_EQ(line, c.line) << c.name;
    EXPECT_EQ(!in.eof(), c.fed) << c.name;
    in.clear();
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.rest) << c.name;
  }
}

// A 1 MiB line without a feed is never read whole. The reader keeps 516 bytes and consumes one
// more, so the stream position is 517.
TEST(ReadPayloadLine, EndlessLineCostsNoMoreThanTheLimit) {
  const std::string endless(1 << 20, 'S');
  std::istringstream in(endless);
  std::string line;
  EXPECT_EQ(readPayloadLine(in, line, kLongestSRecordLine), PayloadLine::Overlong);
  EXPECT_EQ(line.size(), kLongestSRecordLine);
  EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(kLongestSRecordLine + 1));
}

}  // namespace
}  // namespace zentup
