#pragma once
// The command line: the Options record, the option table and its parser, and the usage text.

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace zentup {

struct Options {
  bool showHelp = false;
  bool wantProfileList = false;
  bool wantModelList = false;
  bool wantDeviceList = false;  // --list-devices
  bool jsonOutput = false;      // --json: the device list as one JSON document
  std::string profileName;
  std::string firmwareRevision;
  std::string modelSelector;
  bool modelByName = false;
  std::string payloadPath;
  std::string summaryLogPath;
  int reconnectDelay = 60;
  std::string serialPortName;
  int startBaud = 0;
  int endBaud = 0;
  int parity = -1;
  int stopBits = -1;
  int dataBits = 0;
  bool useBlockCheck = false;
  bool resetOnly = false;
  bool dryRun = false;  // --dry-run: every check up to the transfer, nothing sent but the queries
  bool leaveEnabled = false;
  unsigned int parentProcessId = 0;
  std::ostringstream messageBoxText;
  void* embeddedWindow = nullptr;
  bool publishWmi = true;

  platform::PathParts payloadPathParts() const { return platform::splitPath(payloadPath); }
};

// Strict decimal conversion: non-empty, digits only. Raises ConversionError("not a number").
int toNumber(const std::string& text);

struct OptionSpec {
  std::function<bool(Options&, const std::string&)> handler;
  bool takesArgument = false;
  std::string complaint;  // the option name, a blank and the complaint text
};

using OptionTable = std::map<std::string, OptionSpec>;

// The option table (built on first use).
const OptionTable& buildOptionTable();

// Parses the arguments after the program name into `options`; every faulty argument gets
// its complaint on `errors`. True when every argument was accepted.
bool parseCommandLine(const std::vector<std::string>& arguments, Options& options,
                      std::ostream& errors);

// The options that only go together: --dry-run needs -f and does not go with -R. Each
// faulty combination gets its complaint on `errors`; true when there is none.
bool checkOptionCombinations(const Options& options, std::ostream& errors);

// The usage text, ending with the properties path and the logs folder.
void printUsage(std::ostream& out, const std::string& propertiesPath, const std::string& logsFolder);

// The process-wide options.
Options& options();

}  // namespace zentup
