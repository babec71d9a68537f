#pragma once
// The program's name and version, shown on the console and at the head of logs and reports.

#include <string>

namespace zentup {

inline constexpr const char* kProgramVersion = "1.0.28.2";

inline std::string bannerText() { return std::string("zentup version ") + kProgramVersion; }

}  // namespace zentup
