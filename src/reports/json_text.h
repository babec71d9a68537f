#pragma once
// Texts for the JSON files this program writes (the .json report, the run history): the
// files are UTF-8, while texts from devices, files and command lines may be any bytes.

#include <string>

namespace zentup {

// The text itself when it is valid UTF-8; otherwise each of its bytes read as the ISO 8859-1
// character of the same number, in UTF-8. Either way the result is valid UTF-8.
std::string utf8Text(const std::string& text);

}  // namespace zentup
