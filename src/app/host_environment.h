#pragma once
// The machine the program runs on: the operating system's name for the log headers, and
// embedding the console window in a parent application's window (-Xparent).

#include <string>

namespace zentup {

struct Options;

std::string operatingSystemText();

// Windows version naming, kept as a pure rule for the Windows port and its tests:
// "major.minor" (and the build for 10.0) to a name, "Unknown" otherwise.
std::string windowsNameForVersion(const std::string& version, int build);

void embedConsoleWindow(Options& options);

}  // namespace zentup
