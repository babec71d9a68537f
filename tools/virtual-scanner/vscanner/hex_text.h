#pragma once
// Bytes written as hexadecimal text ("02 33 70 3C") and read back, for descriptions,
// recordings and messages.

#include <optional>
#include <string>

#include "platform/bytes.h"

namespace zentup::vscanner {

// Pairs of hexadecimal digits; blanks, commas and colons between pairs are ignored.
// Nothing when a digit is invalid or a pair is incomplete.
std::optional<Bytes> bytesFromHex(const std::string& text);

// Upper-case pairs separated by single blanks.
std::string hexFromBytes(const Bytes& bytes);

// A number written in decimal, or in hexadecimal with a "0x" prefix; nothing when the
// text is not such a number or is larger than `limit`.
std::optional<unsigned long> numberFromText(const std::string& text, unsigned long limit);

// The bytes of a text, unchanged.
Bytes bytesOfText(const std::string& text);

}  // namespace zentup::vscanner
