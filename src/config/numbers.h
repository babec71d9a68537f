#pragma once
// Strict conversions of configuration and option texts. Each raises ConversionError
// ("not a number") on bad input instead of guessing.

#include <string>

namespace zentup {

// Non-empty, decimal digits only, fits an int.
int decimalFromText(const std::string& text);

// Registry number rule: a text containing "//" gives 0; otherwise decimalFromText.
int registryNumberFromText(const std::string& text);

// Every character a hexadecimal digit; the empty text reads as 0.
unsigned long hexFromText(const std::string& text);

// The C library's base-16 reading: leading blanks, a sign and a 0x prefix are accepted;
// any character left over raises. The empty text reads as 0.
unsigned long hexFromTextLenient(const std::string& text);

}  // namespace zentup
