/*
 * Makes any byte string valid UTF-8 for JSON output. Text that passes rapidjson's UTF-8 check is
 * returned unchanged; anything else is re-encoded byte by byte as ISO 8859-1.
 */
#include "reports/json_text.h"

#include <rapidjson/encodings.h>
#include <rapidjson/memorystream.h>

namespace zentup {

namespace {

// A sink for the code points that Validate copies out; only its verdict is used.
struct DiscardedBytes {
  void Put(char) {}
};

bool isUtf8(const std::string& text) {
  rapidjson::MemoryStream in(text.data(), text.size());
  DiscardedBytes out;
  // Each Validate call consumes one character, so the loop stops at the end of the text or at the
  // first invalid character.
  while (in.Tell() < text.size()) {
    if (!rapidjson::UTF8<char>::Validate(in, out)) return false;
  }
  return true;
}

// Each byte as the character of the same number (ISO 8859-1), in UTF-8.
std::string latin1ToUtf8(const std::string& text) {
  std::string utf8;
  utf8.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8.push_back(c);
    } else {
      // Bytes 0x80 to 0xFF become two bytes. For example, 0xE9 gives 0xC0|(233>>6) = 0xC3 and
      // 0x80|(233&0x3F) = 0xA9.
      utf8.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return utf8;
}

}  // namespace

std::string utf8Text(const std::string& text) { return isUtf8(text) ? text : latin1ToUtf8(text); }

}  // namespace zentup
