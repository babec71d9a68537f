/*
 * Parses the command line through a table that maps each option's exact spelling to a handler, a
 * flag saying whether the option consumes the next argument, and the complaint printed when the
 * option fails. Handlers write straight into an Options record and return false to reject a value.
 * parseCommandLine walks every argument and reports each rejection without stopping, so all faults
 * show in one run. checkOptionCombinations covers rules that span several options, and printUsage
 * writes the help text. The table and the process-wide Options are function-local statics created
 * on first use.
 */
#include "app/options.h"

#include <ostream>

#include "config/errors.h"
#include "config/numbers.h"
#include "devices/device_builder.h"
#include "platform/serial_devices.h"

namespace zentup {

// Every numeric option value passes through here, so texts such as "+5", " 5" or "-1" fail the
// digits-only rule.
int toNumber(const std::string& text) { return decimalFromText(text); }

namespace {

// Accepts exactly four ASCII digits: "0123" passes, while "123" and "12a4" fail.
bool isFourDigits(const std::string& value) {
  if (value.size() != 4) return false;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Clears the revision first, so a rejected value leaves it empty instead of keeping an earlier
// one. Because -e and -EC share this handler, the last of them given wins.
bool setRevision(Options& o, const std::string& value) {
  o.firmwareRevision.clear();
  if (isFourDigits(value)) o.firmwareRevision = value;
  return o.firmwareRevision.size() == 4;
}

// An empty value is still stored but is rejected, which also covers an option given as the last
// argument, since the parser then passes "".
bool setText(std::string& field, const std::string& value) {
  field = value;
  return !value.empty();
}

// validateBaudRate judges the converted rate and fills parameters. The field takes the baudRate it
// left even when the rate is rejected, while a non-numeric text leaves the field untouched.
bool setBaud(int& field, const std::string& value) {
  if (value.empty()) return false;
  try {
    const int rate = toNumber(value);
    SerialParameters parameters;
    const bool accepted = validateBaudRate(rate, parameters);
    field = parameters.baudRate;
    return accepted;
  } catch (const ConversionError&) {
    return false;
  }
}

// Clears the port first. A device path is kept as given; otherwise a decimal text n becomes
// "COMn", so "3" gives "COM3". Anything else leaves the name empty and is rejected.
bool setPort(Options& o, const std::string& value) {
  o.serialPortName.clear();
  if (platform::isDevicePath(value)) {
    // A device path (POSIX) is used as it is.
    o.serialPortName = value;
    return true;
  }
  try {
    if (!value.empty()) {
      (void)toNumber(value);
      o.serialPortName = "COM" + value;
    }
  } catch (const ConversionError&) {
  }
  return !o.serialPortName.empty();
}

// The lookup is exact and case-sensitive; an unknown value leaves the field as it was.
template <typename Map>
bool setFromChoices(int& field, const std::string& value, const Map& choices) {
  const auto found = choices.find(value);
  if (found == choices.end()) return false;
  field = found->second;
  return true;
}

// The handler ignores its argument and always accepts. Because the spec takes no argument, the
// parser never consumes the next item for it.
OptionSpec flag(bool Options::*field, const std::string& name) {
  return {[field](Options& o, const std::string&) {
            o.*field = true;
            return true;
          },
          false, name + " does not accept an argument"};
}

OptionSpec valued(std::function<bool(Options&, const std::string&)> handler,
                  const std::string& name, const std::string& complaint) {
  return {std::move(handler), true, name + " " + complaint};
}

OptionTable makeTable() {
  OptionTable table;
  const std::string fourDigits = "requires a 4-digit numeric argument";
  const std::string argument = "requires an argument";
  const std::string baud = "requires a valid baud rate as an argument";
  table["--help"] = flag(&Options::showHelp, "--help");
  table["-e"] = valued(setRevision, "-e", fourDigits);
  table["-EC"] = valued(setRevision, "-EC", fourDigits);
  table["-a"] = valued([](Options& o, const std::string& v) { return setText(o.profileName, v); },
                       "-a", argument);
  table["-N"] = flag(&Options::wantProfileList, "-N");
  table["-M"] = flag(&Options::wantModelList, "-M");
  table["--list-devices"] = flag(&Options::wantDeviceList, "--list-devices");
  table["--json"] = flag(&Options::jsonOutput, "--json");
  table["-f"] = valued([](Options& o, const std::string& v) { return setText(o.payloadPath, v); },
                       "-f", argument);
  table["-r"] = flag(&Options::modelByName, "-r");
  table["-F"] = valued([](Options& o, const std::string& v) { return setText(o.modelSelector, v); },
                       "-F", argument);
  table["-l"] = valued([](Options& o, const std::string& v) { return setText(o.summaryLogPath, v); },
                       "-l", argument);
  table["-v"] = valued(
      [](Options& o, const std::string& v) {
        try {
          // Digits only, so a negative delay cannot be given, while 0 is accepted.
          o.reconnectDelay = toNumber(v);
          return true;
        } catch (const ConversionError&) {
          return false;
        }
      },
      "-v", "requires a numeric argument");
  table["-c"] = valued(setPort, "-c", "requires a numeric argument");
  table["-b"] = valued([](Options& o, const std::string& v) { return setBaud(o.startBaud, v); },
                       "-b", baud);
  table["-t"] = valued([](Options& o, const std::string& v) { return setBaud(o.endBaud, v); },
                       "-t", baud);
  table["-d"] = valued(
      [](Options& o, const std::string& v) {
        return setFromChoices(o.dataBits, v, std::map<std::string, int>{{"7", 7}, {"8", 8}});
      },
      "-d", "requires an argument, either \"7\" or \"8\"");
  table["-p"] = valued(
      [](Options& o, const std::string& v) {
        return setFromChoices(o.parity, v,
                              std::map<std::string, int>{{"n", 0}, {"o", 1}, {"e", 2}, {"m", 3}, {"s", 4}});
      },
      "-p", "requires an argument: one of \"n\", \"o\", \"e\", \"m\", \"s\"");
  table["-s"] = valued(
      [](Options& o, const std::string& v) {
        // The stored values are the map's codes, not the digit typed: "1" stores 0 and "2" stores
        // 2.
        return setFromChoices(o.stopBits, v, std::map<std::string, int>{{"1", 0}, {"2", 2}});
      },
      "-s", "requires an argument, either \"1\" or \"2\"");
  table["-E"] = flag(&Options::leaveEnabled, "-E");
  table["-BCC"] = flag(&Options::useBlockCheck, "-BCC");
  table["-R"] = flag(&Options::resetOnly, "-R");
  table["--dry-run"] = flag(&Options::dryRun, "--dry-run");
  table["-Xparent"] = valued(
      [](Options& o, const std::string& v) {
        try {
          // A number that converts is cast to unsigned; zero is then rejected, so "-Xparent 0"
          // prints the complaint.
          o.parentProcessId = static_cast<unsigned int>(toNumber(v));
        } catch (const ConversionError&) {
          return false;
        }
        return o.parentProcessId != 0;
      },
      "-Xparent", "requires the parent process id as an argument");
  // Written out rather than built with flag, because it clears a field instead of setting one.
  table["-Xnowmi"] = {[](Options& o, const std::string&) {
                        o.publishWmi = false;
                        return true;
                      },
                      false, "-Xnowmi does not accept an argument"};
  return table;
}

}  // namespace

// Built once, on the first call, and shared by every later caller.
const OptionTable& buildOptionTable() {
  static const OptionTable table = makeTable();
  return table;
}

bool parseCommandLine(const std::vector<std::string>& arguments, Options& options,
                      std::ostream& errors) {
  const OptionTable& table = buildOptionTable();
  // The copy gets one empty string appended so that items[i + 1] exists even when the last
  // argument is an option that takes a value; the handler then sees "" and rejects it.
  std::vector<std::string> items = arguments;
  items.emplace_back();
  const std::size_t n = arguments.size();
  bool ok = true;
  std::size_t i = 0;
  while (i < n) {
    const std::string& a = items[i];
    const auto found = table.find(a);
    // An unknown argument is reported and only that one item is skipped.
    if (found == table.end()) {
      errors << "Unknown or poorly formatted parameter: " << a << '\n';
      ok = false;
      ++i;
      continue;
    }
    const OptionSpec& spec = found->second;
    if (!spec.takesArgument) {
      spec.handler(options, std::string());
      ++i;
      continue;
    }
    const std::string& value = items[i + 1];
    // An option name is never consumed as a value: "-a -N" prints -a's complaint, and -N is then
    // parsed on the next pass. Otherwise the handler decides, and on acceptance both items are
    // used.
    if (table.count(value) == 0 && spec.handler(options, value)) {
      i += 2;
      continue;
    }
    // On rejection only the option is skipped, so the rejected value is read next as an argument
    // of its own. For example, "-d 9" prints -d's complaint and then "Unknown or poorly formatted
    // parameter: 9".
    errors << spec.complaint << '\n';
    ok = false;
    ++i;
  }
  return ok;
}

// Reports every faulty combination instead of stopping at the first one; the --dry-run rules are
// checked only when --dry-run is set.
bool checkOptionCombinations(const Options& options, std::ostream& errors) {
  bool ok = true;
  if (options.jsonOutput && !options.wantDeviceList) {
    errors << "--json requires --list-devices" << '\n';
    ok = false;
  }
  if (!options.dryRun) return ok;
  if (options.payloadPath.empty()) {
    errors << "--dry-run requires a payload (-f)" << '\n';
    ok = false;
  }
  if (options.resetOnly) {
    errors << "--dry-run cannot be combined with -R" << '\n';
    ok = false;
  }
  return ok;
}

// The fixed lines are followed by the properties path and the logs folder, each indented by three
// blanks.
void printUsage(std::ostream& out, const std::string& propertiesPath, const std::string& logsFolder) {
  static const char* const lines[] = {
      "   --help     Show this message",
      "",
      "Information",
      "   -N         Display a list of profile names (with associated interface).",
      "   -M         Display a list of model names.",
      "   --list-devices",
      "              List the scanners on this machine, each interface with its port and the",
      "              profiles that fit it, and the other serial ports. No device is opened.",
      "   --json     With --list-devices: print the list as one JSON document instead.",
      "",
      "Update a scanner",
      "   -a [...]   Select the scanner interface profile. See also -N.",
      "                 e.g. -a RS232Scanner",
      "   -r         Changes the meaning of -F from TopModelNumber to \"model name\".",
      "              See also -M.",
      "                 e.g. -r -F \"7300q LT\"",
      "   -F [...]   Select a scanner using its TopModelNumber (or beginning characters of).",
      "                 e.g. -F 981234567890 or -F 981",
      "   -f [...]   Select the scanner updating payload. The file path should be both fully-qualified",
      "              and surrounded by quotation marks.",
      "                 e.g. -f \"C:\\Users\\Tovi\\update.S37\"",
      "   -e [...]   Set the minimum allowed firmware revision. Prevents firmware updating if the",
      "              payload revision is less-than-or-equal to the current firmware revision. The",
      "              revision number is a 4-digit sequence. A value of 9999 allows all updates to proceed.",
      "                 e.g. -e 1234",
      "              The Firmware Revision is four digits. e.g. -e 1234",
      "   -l [...]   Select a custom log file.",
      "                 e.g. -l \"C:\\Users\\Tovi\\mylog.txt\"",
      "   -v [...]   Set the delay (in seconds) between resetting the device and reconnecting to it. In",
      "              the absence of the -v arguments, the default delay is 60 seconds.",
      "                 e.g. -v 30",
      "   -E         Leave the device enabled after an update.",
      "   --dry-run  With -f: query the device and check the payload against it as an update",
      "              would, then stop before the transfer. Nothing but the queries is sent.",
      "   -R         Reset scanner if using the ServicePort connection. Other functionality",
      "              will not be performed",
      "",
      "Configure the serial port",
      "   -c [...]   Select the port to communicate.",
      "                 e.g. (Windows) -c 2 (linux) -c /dev/ttyACM0",
      "   -b [...]   Select the starting baud rate.",
      "                 e.g. -b 115200",
      "   -t [...]   Select the ending baud rate. In the absence of this parameter the starting baud",
      "              rate is used.",
      "                 e.g. -t 9600",
      "   -d [...]   Select the data bits. Must be one of 7 or 8.",
      "                 e.g. -d 7",
      "   -p [...]   Select the parity. Must be one of (n)one, (e)ven or (o)dd.",
      "                 e.g. -p n",
      "   -s [...]   Select the stop bits. Must be one of 1 or 2.",
      "                 e.g. -s 1",
      "   -BCC       Enable block check character over Single Cable RS232.",
      "",
      "Properties are located at: ",
  };
  for (const char* line : lines) out << line << '\n';
  out << "   " << propertiesPath << '\n';
  out << '\n';
  out << "Log files are located at: " << '\n';
  out << "   " << logsFolder << '\n';
}

// A single instance, created on the first call and kept until the process ends. Its ostringstream
// member makes Options non-copyable, so callers must work through this reference.
Options& options() {
  static Options instance;
  return instance;
}

}  // namespace zentup
