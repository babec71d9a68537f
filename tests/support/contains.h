#pragma once
// Whether a text holds a part, or a byte string a run of bytes: the check most output and log
// assertions make.

#include <algorithm>
#include <string>

#include "platform/bytes.h"

namespace zentup::test {

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline bool contains(const Bytes& bytes, const Bytes& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

}  // namespace zentup::test
