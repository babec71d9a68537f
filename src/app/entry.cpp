/*
 * Starts the process and carries a run up to the device update. processEntry puts the termination
 * watch in place, constructs the process-wide objects, prints the banner unless the device list is
 * asked for as JSON, checks the configuration files and hands over to runApplication. With
 * arguments, runWithArguments records the run facts, parses the options and calls initializeRun,
 * which loads the properties, opens the logs, checks the properties version, serves the
 * informational requests and loads the software identifier and parser files before runUpdate.
 * Without arguments, only the properties are loaded and checked. After the configuration check,
 * the failures handled here leave through exitWithCode, whose code is passed up as the exit
 * status.
 */
#include "app/entry.h"

#include <algorithm>

#include <iostream>

#include "app/exit_path.h"
#include "app/host_environment.h"
#include "app/options.h"
#include "app/run_control.h"
#include "app/run_facts.h"
#include "app/run_update.h"
#include "config/config_folder.h"
#include "config/lookups.h"
#include "config/properties_version.h"
#include "config/property_store.h"
#include "config/software_id_map.h"
#include "app/list_devices.h"
#include "logging/banner.h"
#include "logging/process_logs.h"
#include "logging/profiler.h"
#include "platform/clock.h"
#include "platform/termination.h"
#include "reports/json_report.h"

namespace zentup {

CommandLine::CommandLine(int argc, char** argv) : count(argc), raw(argv) {
  // A null argv entry becomes an empty string, so arguments holds one element for each argv entry.
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
}

// An empty first argument counts as no arguments, so `zentup ""` takes the run without arguments.
bool CommandLine::hasArguments() const { return arguments.size() >= 2 && !arguments[1].empty(); }

bool CommandLine::asksForJsonOnly() const {
  const auto given = [this](const char* option) {
    // The search skips the program name. The lambda is only reached after the emptiness check
    // below, because begin() + 1 needs at least one element.
    return std::find(arguments.begin() + 1, arguments.end(), option) != arguments.end();
  };
  return !arguments.empty() && given("--list-devices") && given("--json");
}

namespace {
// The process-wide objects exist before the run's work starts.
void constructProcessObjects() {
  (void)options();
  (void)propertyStore();
  (void)softwareIdMap();
  (void)summaryLog();
  (void)trafficLog();
  (void)profiler();
}
}  // namespace

namespace {

// Ctrl-C and the termination signals become the run's orderly cancel for as long as the
// process entry runs; the watch is in place before any other thread starts.
class CancelOnTermination {
 public:
  // While this object lives, a signal's reason becomes a cancel request, and runControl holds the
  // watch's address. The destructor clears that pointer, and copying is deleted, so the pointer
  // never outlives the watch it names.
  CancelOnTermination() : watch_([](int reason) { runControl().cancel.request(reason); }) {
    runControl().watch = &watch_;
  }
  ~CancelOnTermination() { runControl().watch = nullptr; }
  CancelOnTermination(const CancelOnTermination&) = delete;
  CancelOnTermination& operator=(const CancelOnTermination&) = delete;

 private:
  platform::TerminationWatch watch_;
};

}  // namespace

int processEntry(int argc, char** argv) {
  // Constructed first so that the cancel is in place before anything else starts; it lasts until
  // processEntry returns.
  const CancelOnTermination cancelOnTermination;
  constructProcessObjects();
  const CommandLine commandLine(argc, argv);
  if (!commandLine.asksForJsonOnly()) std::cout << bannerText() << "\n" << std::endl;
  // This failure returns kCodeFailure directly, without exitWithCode, so no closing line is
  // written and no legacy mapping is applied.
  if (!checkConfigurationFiles()) return kCodeFailure;
  return runApplication(commandLine);
}

int runApplication(const CommandLine& commandLine) {
  // The holder outlives both branches; exitWithCode resets it on the way out.
  DeviceHolder holder;
  if (commandLine.hasArguments()) return runWithArguments(holder, commandLine.arguments);
  std::cout << "usage: zentup --help" << std::endl;
  return runWithoutArguments(holder);
}

int runWithoutArguments(DeviceHolder& holder) {
  // A successful load and check returns kCodeSuccess without a closing line; only the failures go
  // through exitWithCode.
  const std::string path = configFilePath(ConfigFileId::Properties);
  if (!loadProperties(path, propertyStore())) {
    return exitWithCode(holder, kCodeConfigurationUnreadable, "Failed to parse: " + path);
  }
  if (!checkPropertiesVersion(propertyStore(), summaryLog())) {
    return exitWithCode(holder, kCodeMigrationFailed, "Failed to migrate properties from: " + path);
  }
  return kCodeSuccess;
}

int runWithArguments(DeviceHolder& holder, const std::vector<std::string>& arguments) {
  // Set before the parse, so they hold even when the command line is refused.
  runFacts().commandLine = arguments;
  runFacts().started = isoLocalTime(platform::localTimeNow());
  buildOptionTable();
  Options& opts = options();
  // The default is set before the parse so that -l can override it; initializeRun compares against
  // this default to decide whether to look for foreign log files.
  opts.summaryLogPath = summaryLogDefaultPath();
  const std::vector<std::string> afterProgramName(arguments.begin() + 1, arguments.end());
  // checkOptionCombinations runs only when the parse succeeds, and both write their complaints to
  // standard error.
  const bool parsed = parseCommandLine(afterProgramName, opts, std::cerr) && checkOptionCombinations(opts, std::cerr);
  // Set before the refusal below, so it is in place on both paths.
  propertyStore().setMissingReport(&summaryLog(), opts.publishWmi);
  if (!parsed) return exitWithCode(holder, kCodeInvalidCommandLine, "Invalid command line parameter(s)");
  // A StepEnd with a value ends the run with its status; an informational run comes back as 0
  // because runEndOf maps it.
  if (const StepEnd ended = initializeRun(holder, arguments)) return ended->status;
  return runUpdate(holder);
}

bool checkJsonFile(const std::string& path) {
  rapidjson::Document document;
  // The parsed document is thrown away; only whether the file parses matters.
  if (parseJsonFile(path, document)) return true;
  const std::string text = "Unknow error while parsing " + path;
  std::cerr << text << std::endl;
  trafficLog().info(text);
  return false;
}

namespace {
// The ring member chosen first, or the one a run side by side left this run to take.
StepEnd openTrafficLog(DeviceHolder& holder, const std::string& path, int maxLogFiles) {
  // No value means the log is open and the run goes on.
  if (openTrafficLogMember(trafficLog(), options().summaryLogPath, maxLogFiles, path)) return std::nullopt;
  return runEndOf(exitWithCode(holder, kCodeLogNotOpened, "Failed to open the traffic log: " + path));
}

// A file at the summary log chosen with -l, or at a member of its traffic log ring, that this
// program did not write stays as it is: the run ends before anything is deleted.
RunEnd refuseForeignLogFile(DeviceHolder& holder, const std::string& path, const std::string& summaryLogPath) {
  std::cerr << "Cannot use the log file \"" << path
            << "\". It was not written by zentup and is left as it is." << std::endl;
  // The message names the summary log when the foreign file is the summary log itself, and the
  // traffic log otherwise.
  const char* log = path == summaryLogPath ? "summary" : "traffic";
  return runEndOf(exitWithCode(holder, kCodeLogNotOpened, std::string("Failed to open the ") + log + " log: " + path));
}
}  // namespace

StepEnd initializeRun(DeviceHolder& holder, const std::vector<std::string>& arguments) {
  Options& opts = options();
  PropertyStore& store = propertyStore();
  // A nonzero parent process id embeds the console in the parent's window; exitWithCode later
  // shows its notice there.
  if (opts.parentProcessId != 0) embedConsoleWindow(opts);

  const std::string propertiesPath = configFilePath(ConfigFileId::Properties);
  if (!loadProperties(propertiesPath, store)) {
    return runEndOf(exitWithCode(holder, kCodeConfigurationUnreadable, "Failed to parse: " + propertiesPath));
  }
  // With tracing, the traffic log is opened before the properties version check. Otherwise it is
  // opened only for a device run, after the informational requests.
  const bool tracing = getBoolQuiet(store, "dev.properties_debug", false);
  const int maxLogFiles = getNumber(store, "MaxLogFiles", 10);
  // Only a non-default summary path is checked. A -l path at a file zentup did not write ends the
  // run before the summary log is capped or opened.
  if (opts.summaryLogPath != summaryLogDefaultPath()) {
    const std::string foreign = firstForeignLogFile(opts.summaryLogPath, maxLogFiles);
    if (!foreign.empty()) return refuseForeignLogFile(holder, foreign, opts.summaryLogPath);
  }
  const std::string trafficPath = nextTrafficLogPath(opts.summaryLogPath, maxLogFiles);
  capSummaryLog(opts.summaryLogPath, getNumber(store, "SummaryMaxSize", 10));
  if (!summaryLog().open(opts.summaryLogPath)) {
    return runEndOf(exitWithCode(holder, kCodeLogNotOpened, "Failed to open the summary log: " + opts.summaryLogPath));
  }
  if (tracing) {
    if (const StepEnd ended = openTrafficLog(holder, trafficPath, maxLogFiles)) return ended;
  }
  if (!checkPropertiesVersion(store, summaryLog())) {
    return runEndOf(exitWithCode(holder, kCodeMigrationFailed, "Failed to migrate properties from: " + propertiesPath));
  }
  const std::string os = operatingSystemText();
  const bool quoteModelName = !opts.modelSelector.empty() && opts.modelByName;
  summaryLog().writeRunHeader(os);
  summaryLog().writeCommandLine(arguments, quoteModelName);

  // Help, the profile list, the model list and the device list are tested in that order, so the
  // first one set wins. Each ends with kCodeInformational, which runEndOf turns into status 0.
  if (opts.showHelp) {
    printUsage(std::cout, propertiesPath, ensureLogsFolder());
    return runEndOf(exitWithCode(holder, kCodeInformational, ""));
  }
  if (opts.wantProfileList) {
    bool listed = false;
    // Any std::exception thrown while listing counts as a failed listing, with the listing's own
    // code.
    try {
      listed = listProfiles(store);
    } catch (const std::exception&) {
      listed = false;
    }
    return runEndOf(listed ? exitWithCode(holder, kCodeInformational, "")
                           : exitWithCode(holder, kCodeProfileListFailed,
                                          "Failed to parse properties file for profile names"));
  }
  if (opts.wantModelList) {
    bool listed = false;
    try {
      listed = listModels(store);
    } catch (const std::exception&) {
      listed = false;
    }
    return runEndOf(listed ? exitWithCode(holder, kCodeInformational, "")
                           : exitWithCode(holder, kCodeModelListFailed, "Failed to parse properties file for model names"));
  }
  if (opts.wantDeviceList) {
    const DeviceListing listing = listMachineDevices(store);
    if (opts.jsonOutput) {
      printDeviceListingJson(std::cout, listing);
    } else {
      printDeviceListing(std::cout, listing);
    }
    return runEndOf(exitWithCode(holder, kCodeInformational, ""));
  }

  // This is reached only by a device run; the traffic log is opened here unless tracing opened it
  // already.
  if (!trafficLog().isOpen()) {
    if (const StepEnd ended = openTrafficLog(holder, trafficPath, maxLogFiles)) return ended;
  }
  summaryLog() << "Traffic Log: " << trafficLog().path();
  summaryLog().endLine();
  trafficLog().writeRunHeader(os);
  trafficLog().writeCommandLine(arguments, quoteModelName);

  // An unknown model name ends the run before the software identifier and parser files are read.
  if (!opts.modelSelector.empty() && opts.modelByName &&
      findModelByShortName(store, opts.modelSelector) == nullptr) {
    return runEndOf(exitWithCode(holder, kCodeUnknownModelName, "Unrecognized model name (see \"Models\")."));
  }
  const std::string modswidPath = configFilePath(ConfigFileId::ModSwid);
  if (!softwareIdMap().load(modswidPath)) {
    return runEndOf(exitWithCode(holder, kCodeConfigurationUnreadable, "Failed to parse " + modswidPath));
  }
  const std::string parserPath = configFilePath(ConfigFileId::PrfParser);
  // The parser file is only checked to parse here; nothing from it is kept.
  if (!checkJsonFile(parserPath)) {
    return runEndOf(exitWithCode(holder, kCodeConfigurationUnreadable, "Failed to parse " + parserPath));
  }
  // No value: the caller goes on to runUpdate.
  return std::nullopt;
}

}  // namespace zentup
