#pragma once
// The line with the program's version that a run prints first and writes at the head of its
// logs and reports: the project's version, as the build was configured with it.

#include <string>

#include "zentup_version.h"

namespace zentup::test {

inline std::string versionLine() { return std::string("zentup version ") + kProgramVersion; }

}  // namespace zentup::test
