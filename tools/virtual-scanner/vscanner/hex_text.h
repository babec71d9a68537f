#pragma once
// Bytes written as hexadecimal text ("02 33 70 3C") and read back, for descriptions,
// recordings and messages.

#include <cstddef>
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

// For messages: at most the first `most` bytes as hexadecimal pairs, or at most the first
// `most` bytes of a text (without cutting a UTF-8 character in two), followed by
// " ... (N more bytes)" when there was more.
std::string quotedHex(const Bytes& bytes, std::size_t most);
std::string quotedText(const std::string& text, std::size_t most);

}  // namespace zentup::vscanner
