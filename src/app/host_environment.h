#pragma once
// The machine the program runs on: the operating system's name for the log headers, and
// embedding the console window in a parent application's window (-Xparent).

#include <string>

namespace zentup {

struct Options;

// The name for the log headers: on Windows windowsNameForVersion of the system's version
// values ("Unknown" when they cannot be read); elsewhere the platform's own name.
std::string operatingSystemText();

// Windows version naming: "major.minor" (and the build for 10.0) to a name, "Unknown"
// otherwise.
std::string windowsNameForVersion(const std::string& version, int build);

void embedConsoleWindow(Options& options);

}  // namespace zentup
