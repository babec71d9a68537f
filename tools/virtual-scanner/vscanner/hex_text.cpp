/*
 * Converts between bytes and hexadecimal text, reads decimal or "0x" numbers with an upper limit,
 * and cuts long bytes or text for messages.
 */
#include "vscanner/hex_text.h"

#include <cctype>
#include <cstddef>

namespace zentup::vscanner {
namespace {

// Returns -1 for anything but a hexadecimal digit, which callers treat as invalid.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isSeparator(char c) { return c == ' ' || c == ',' || c == ':' || c == '\t'; }

}  // namespace

// Separators are skipped only between pairs, since a pair's second character must be a digit.
// Example: "02,33" gives 02 33, "0 2" gives nothing, and empty text gives no bytes.
std::optional<Bytes> bytesFromHex(const std::string& text) {
  Bytes bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    if (isSeparator(text[i])) {
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    const int high = digitValue(text[i]);
    const int low = digitValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    i += 2;
  }
  return bytes;
}

std::string hexFromBytes(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

// Plain "0x" is read as decimal and fails at 'x'. The limit is checked after each digit. Example:
// "0x1F" with limit 255 gives 31; "300" with that limit gives nothing.
std::optional<unsigned long> numberFromText(const std::string& text, unsigned long limit) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty()) return std::nullopt;
  unsigned long value = 0;
  const unsigned long base = hex ? 16 : 10;
  for (char c : digits) {
    const int digit = hex ? digitValue(c) : (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * base + static_cast<unsigned long>(digit);
    if (value > limit) return std::nullopt;
  }
  return value;
}

Bytes bytesOfText(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string quotedHex(const Bytes& bytes, std::size_t most) {
  if (bytes.size() <= most) return hexFromBytes(bytes);
  const Bytes shown(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(most));
  return hexFromBytes(shown) + " ... (" + std::to_string(bytes.size() - most) + " more bytes)";
}

// The cut first steps back over UTF-8 continuation bytes, then over trailing blanks, and the count
// of bytes left out is taken from where it ends.
std::string quotedText(const std::string& text, std::size_t most) {
  if (text.size() <= most) return text;
  std::size_t cut = most;
  // A UTF-8 continuation byte belongs to the character before it.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  while (cut > 0 && text[cut - 1] == ' ') --cut;
  return text.substr(0, cut) + " ... (" + std::to_string(text.size() - cut) + " more bytes)";
}

}  // namespace zentup::vscanner
