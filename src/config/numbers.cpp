/*
 * Converts configuration and option texts to numbers. Anything but a clean, in-range value raises
 * ConversionError with kNotANumber; the error carries the text and leaves its source empty for the
 * caller to add.
 */
#include "config/numbers.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "config/errors.h"

namespace zentup {

int decimalFromText(const std::string& text) {
  if (text.empty()) throw ConversionError(kNotANumber, text);
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw ConversionError(kNotANumber, text);
    value = value * 10 + (c - '0');
    // Checked after each digit in a long long, which cannot overflow before the check:
    // "2147483647" converts, "2147483648" raises. A sign or a blank also raises.
    if (value > INT_MAX) throw ConversionError(kNotANumber, text);
  }
  return static_cast<int>(value);
}

int registryNumberFromText(const std::string& text) {
  // Checked before the digits, so a text such as "1//2" gives 0 instead of raising.
  if (text.find("//") != std::string::npos) return 0;
  return decimalFromText(text);
}

unsigned long hexFromText(const std::string& text) {
  unsigned long value = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) throw ConversionError(kNotANumber, text);
    const int digit = std::isdigit(static_cast<unsigned char>(c))
                          ? c - '0'
                          : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    // Tested before the shift so that no high digit is shifted out silently. The empty text skips
    // the loop and gives 0.
    if (value > (ULONG_MAX >> 4)) throw ConversionError(kNotANumber, text);
    value = (value << 4) | static_cast<unsigned long>(digit);
  }
  return value;
}

unsigned long hexFromTextLenient(const std::string& text) {
  if (text.empty()) return 0;
  const char* begin = text.c_str();
  char* end = nullptr;
  // Cleared first so that ERANGE reflects this call only.
  errno = 0;
  const unsigned long value = std::strtoul(begin, &end, 16);
  // A trailing blank counts as leftover, so "1F " raises.
  if (end == begin || *end != '\0' || errno == ERANGE) {
    // An all-blank text converts nothing; treat it like any other leftover.
    throw ConversionError(kNotANumber, text);
  }
  return value;
}

}  // namespace zentup
