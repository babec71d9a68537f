#pragma once
// The program's name and version, shown on the console and at the head of logs and reports.

#include <string>

namespace zentup {

inline constexpr const char* kProgramVersion = "1.0.28.2";

// The banner line without its version: every version's logs begin with it.
inline constexpr const char* kBannerLead = "zentup version ";

inline std::string bannerText() { return std::string(kBannerLead) + kProgramVersion; }

}  // namespace zentup
