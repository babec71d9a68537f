#pragma once
// The program's name and version, shown on the console and at the head of logs and reports.

#include <string>

#include "zentup_version.h"  // kProgramVersion, the project's version

namespace zentup {

// The banner line without its version: every version's logs begin with it.
inline constexpr const char* kBannerLead = "zentup version ";

inline std::string bannerText() { return std::string(kBannerLead) + kProgramVersion; }

}  // namespace zentup
