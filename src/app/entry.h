#pragma once
// The process entry and the run sequence: the banner, the start-up check, and the
// dispatch between a run without arguments, an informational run and a device run.

#include <string>
#include <vector>

#include "devices/device.h"

namespace zentup {

struct CommandLine {
  int count = 0;
  char** raw = nullptr;
  std::vector<std::string> arguments;  // the program name included

  CommandLine(int argc, char** argv);
  // True when a second argument exists and is not empty.
  bool hasArguments() const;
};

// Runs the whole program; the value is the process exit status.
int processEntry(int argc, char** argv);

int runApplication(const CommandLine& commandLine);
int runWithoutArguments(DeviceHolder& holder);
int runWithArguments(DeviceHolder& holder, const std::vector<std::string>& arguments);
// 0: carry on with the device run; 5: informational run finished; else the code reported.
int initializeRun(DeviceHolder& holder, const std::vector<std::string>& arguments);

// Parses a whole JSON file and discards it; complains on standard error and the traffic
// log when it does not parse.
bool checkJsonFile(const std::string& path);

}  // namespace zentup
