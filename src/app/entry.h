#pragma once
// The process entry and the run sequence: the banner, the start-up check, and the
// dispatch between a run without arguments, an informational run and a device run.

#include <string>
#include <vector>

#include "app/run_end.h"
#include "devices/device.h"

namespace zentup {

struct CommandLine {
  int count = 0;
  char** raw = nullptr;
  std::vector<std::string> arguments;  // the program name included

  CommandLine(int argc, char** argv);
  // True when a second argument exists and is not empty.
  bool hasArguments() const;
  // True when it asks for the device list as JSON (--list-devices and --json), whose standard
  // output holds the JSON document alone.
  bool asksForJsonOnly() const;
};

// Runs the whole program; the value is the process exit status.
int processEntry(int argc, char** argv);

int runApplication(const CommandLine& commandLine);
int runWithoutArguments(DeviceHolder& holder);
int runWithArguments(DeviceHolder& holder, const std::vector<std::string>& arguments);
// None: carry on with the device run; else the end the run came to (an informational run
// ends with status 0).
StepEnd initializeRun(DeviceHolder& holder, const std::vector<std::string>& arguments);

// Parses a whole JSON file and discards it; complains on standard error and the traffic
// log when it does not parse.
bool checkJsonFile(const std::string& path);

}  // namespace zentup
