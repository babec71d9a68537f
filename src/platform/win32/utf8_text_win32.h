#pragma once
// UTF-8 texts of the program and the UTF-16 texts of the wide Windows calls.

#include <string>

namespace zentup::platform {

// The empty text for an empty text or one that cannot be converted.
std::string utf8FromWide(const std::wstring& text);
std::wstring wideFromUtf8(const std::string& text);

}  // namespace zentup::platform
