/*
 * Runs zentup.exe inside the Wine prefix named by the environment, giving each test its own case
 * folder. main checks the environment with readWineSetup and stores the result with useWineSetup
 * before any test runs, because every WineCase and every COM port link reads wineSetup(). A
 * WineCase copies the program, hidapi.dll and the shipped configuration into
 * drive_c/zentup-cases/<test name>. It records an undo step for each COM port link and registry
 * value it adds, and its destructor runs those steps in reverse before deleting the folder. Runs
 * go through runWine, which starts wine with the case's environment, with the case folder as
 * working directory, under a five-minute limit.
 */
#include "wine_case.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "config/property_store.h"
#include "platform/process.h"

namespace zentup::test {
namespace fs = std::filesystem;

namespace {

// This is the time limit runWine gives each process. A run that reaches it fails the current test,
// but its result is still returned to the caller.
constexpr std::chrono::minutes kLongestRun{5};
constexpr const char* kCasesFolder = "zentup-cases";
// COM ports of the cases; Wine's own (links to /dev/ttyS*) stay below.
constexpr int kFirstCasePort = 20;

// The function-local static is created on first use. useWineSetup overwrites it, and wineSetup
// only reads it.
WineSetup& setupInUse() {
  static WineSetup setup;
  return setup;
}

// An unset variable gives an empty string, which readWineSetup reports as missing.
std::string environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The search runs only once and its result is cached. The path is empty when wine is not in the
// search path.
std::string wineProgram() {
  static const std::string path = platform::findInSearchPath("wine");
  return path;
}

// The running test's name as a folder name: letters, digits and '-' only.
std::string caseName() {
  // With no running test, the name is "case". For a parameterized test, for example,
  // "EveryLink/QueryOnEveryLink" and "ReportEqualsTheLinuxProgramsReport/RS232Scanner" join to
  // "EveryLink-QueryOnEveryLink-ReportEqualsTheLinuxProgramsReport-RS232Scanner", because each '/'
  // becomes '-'.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "case";
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
  }
  return name;
}

// The arguments as one Windows command line, as the C runtime splits it again (no argument
// here holds a quote).
std::string commandLineOf(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    // Only empty arguments and arguments holding a space or tab are quoted. For example, {"a b",
    // "", "x"} becomes "a b" "" x with the quotes kept.
    const bool quoted = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
    line += quoted ? "\"" + argument + "\"" : argument;
  }
  return line;
}

}  // namespace

// Fills setup from the environment in any case. It returns one indented line per missing item, or
// an empty string when nothing is missing.
std::string readWineSetup(WineSetup& setup) {
  setup.prefix = environmentText("WINEPREFIX");
  setup.windowsBin = environmentText("ZENTUP_WINDOWS_BIN");
  setup.standins = environmentText("ZENTUP_WINDOWS_STANDINS");
  std::string missing;
  // A value counts as missing when it is empty or when its marker file is absent, so a variable
  // that is set but points at the wrong folder is reported as well.
  const auto need = [&missing](const std::string& value, const std::string& file, const char* what) {
    if (value.empty() || !fs::exists(value + file)) missing += std::string("  ") + what + "\n";
  };
  need(setup.prefix, "/drive_c", "WINEPREFIX: a booted Wine prefix (with drive_c)");
  need(setup.windowsBin, "/zentup.exe", "ZENTUP_WINDOWS_BIN: the folder of zentup.exe and Configuration\\");
  need(setup.standins, "/hidapi.dll", "ZENTUP_WINDOWS_STANDINS: the folder of the stand-in hidapi.dll");
  if (wineProgram().empty()) missing += "  wine in the search path\n";
  return missing;
}

const WineSetup& wineSetup() { return setupInUse(); }

void useWineSetup(const WineSetup& setup) { setupInUse() = setup; }

// Puts the wine program before the given arguments. Output comes back unchanged, carriage returns
// included, so callers strip them themselves.
RunResult runWine(const std::vector<std::string>& arguments,
                  const std::vector<std::pair<std::string, std::string>>& environment,
                  const std::string& workingDirectory) {
  platform::ProcessRequest request;
  request.arguments.push_back(wineProgram());
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  request.environment = environment;
  request.workingDirectory = workingDirectory;
  request.timeLimit = kLongestRun;
  const platform::ProcessResult result = platform::runProcess(request);
  // A run that hits kLongestRun is reported here, with its command line, as a failure of the
  // current test.
  EXPECT_FALSE(result.endedAtTimeLimit) << "wine " << commandLineOf(arguments) << " was still running";
  return RunResult{result.exitStatus, result.standardOutput, result.standardError};
}

// /f overwrites the value without a prompt. A failing ASSERT_EQ returns from this helper only, and
// the calling test goes on.
void addRegistryValue(const std::string& key, const std::string& name, const std::string& data,
                      const std::string& type) {
  const RunResult added = runWine({"reg", "add", key, "/v", name, "/t", type, "/d", data, "/f"});
  ASSERT_EQ(added.status, 0) << "reg add " << key << " " << name << ": " << added.out << added.err;
}

// The result is ignored: this runs as an undo step, where a value that is already gone must not
// fail the test.
void deleteRegistryValue(const std::string& key, const std::string& name) {
  runWine({"reg", "delete", key, "/v", name, "/f"});
}

void deleteRegistryKey(const std::string& key) { runWine({"reg", "delete", key, "/f"}); }

// Drops a carriage return only when a line feed follows it. For example, "a\r\nb\rc" becomes
// "a\nb\rc".
std::string withoutCarriageReturns(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result.push_back(text[i]);
  }
  return result;
}

// The folder is removed first because copy_file with default options fails when the target already
// exists, for instance when an earlier run of the same test left its folder behind.
WineCase::WineCase() {
  const WineSetup& setup = wineSetup();
  const std::string name = caseName();
  folder_ = setup.prefix + "/drive_c/" + kCasesFolder + "/" + name;
  windowsFolder_ = std::string("C:\\") + kCasesFolder + "\\" + name;
  fs::remove_all(folder_);
  fs::create_directories(binFolder() + "/logs");
  fs::copy_file(setup.windowsBin + "/zentup.exe", binFolder() + "/zentup.exe");
  fs::copy_file(setup.standins + "/hidapi.dll", binFolder() + "/hidapi.dll");
  fs::copy(shippedConfigurationFolder(), configFolder(), fs::copy_options::recursive);
}

// The steps run in reverse, so the last change is undone first. The error_code overload keeps
// remove_all from throwing in the destructor.
WineCase::~WineCase() {
  for (auto step = undo_.rbegin(); step != undo_.rend(); ++step) (*step)();
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

// A name that is already set is replaced in place; otherwise a new entry is appended. Every later
// run and start passes environment_ to the process.
void WineCase::setEnv(const std::string& name, const std::string& value) {
  for (auto& entry : environment_) {
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  }
  environment_.emplace_back(name, value);
}

// Each call reads the whole properties.json, applies change, and writes the file back.
void WineCase::editProperties(const std::function<void(rapidjson::Document&)>& change) const {
  rapidjson::Document document;
  parseJsonFile(configFile("properties.json"), document);
  change(document);
  writeJsonFile(document, configFile("properties.json"));
}

// A non-empty path names a top-level object, which is created when absent. Removing before adding
// keeps the name present once. For example, ("time_scale_percent", 10, "dev") yields "dev":
// {"time_scale_percent": 10}.
void WineCase::setProperty(const std::string& name, rapidjson::Value value, const std::string& path) const {
  editProperties([&](rapidjson::Document& document) {
    auto& allocator = document.GetAllocator();
    rapidjson::Value* target = &document;
    if (!path.empty()) {
      if (!document.HasMember(path.c_str())) {
        document.AddMember(rapidjson::Value(path.c_str(), allocator), rapidjson::Value(rapidjson::kObjectType),
                           allocator);
      }
      target = &document[path.c_str()];
    }
    target->RemoveMember(name.c_str());
    target->AddMember(rapidjson::Value(name.c_str(), allocator), value, allocator);
  });
}

// The counter is static and shared by every case, so within one test process each case gets a new
// number: 20, then 21, and so on. Any link a previous process left under that name is removed
// before the new one is made, and an undo step deletes the link when the case ends.
int WineCase::mapComPort(const std::string& devicePath) {
  static std::atomic<int> nextPort{kFirstCasePort};
  const int number = nextPort++;
  const fs::path link = wineSetup().prefix + "/dosdevices/com" + std::to_string(number);
  fs::remove(link);
  fs::create_symlink(devicePath, link);
  undo_.push_back([link] {
    std::error_code ignored;
    fs::remove(link, ignored);
  });
  return number;
}

void WineCase::addSerialDevice(const std::string& name, const std::string& port) {
  addMachineValue("HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM", name, port);
}

// The undo step is recorded before the value is added, so cleanup still runs if adding fails.
// Given keyToRemove, the undo deletes that whole key instead of only the value.
void WineCase::addMachineValue(const std::string& key, const std::string& name, const std::string& data,
                               const std::string& keyToRemove) {
  if (keyToRemove.empty()) {
    undo_.push_back([key, name] { deleteRegistryValue(key, name); });
  } else {
    undo_.push_back([keyToRemove] { deleteRegistryKey(keyToRemove); });
  }
  addRegistryValue(key, name, data);
}

RunResult WineCase::run(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command = {windowsProgram()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  RunResult result = runWine(command, environment_, folder_);
  result.out = withoutCarriageReturns(result.out);
  result.err = withoutCarriageReturns(result.err);
  return result;
}

// Unlike run, this call puts wine in the command itself because it does not go through runWine,
// and it does not strip carriage returns from the output.
StartedRun WineCase::start(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command = {wineProgram(), windowsProgram()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return StartedRun(command, environment_, folder_);
}

RunResult WineCase::runWithWholeExitCode(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command = {windowsProgram()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  // Delayed expansion: the code is read after the program ended, not when cmd parsed the line.
  RunResult result =
      runWine({"cmd", "/v:on", "/c", commandLineOf(command) + " & echo exit code=!ERRORLEVEL!"}, environment_, folder_);
  result.out = withoutCarriageReturns(result.out);
  result.err = withoutCarriageReturns(result.err);
  // Matches "exit code=N" at the very end of the output. For example, output ending in "exit
  // code=301\n" gives status 301, and out is cut just before the match so that it holds only the
  // program's own output.
  static const std::regex report("exit code=(-?[0-9]+)\\s*\\n?$");
  std::smatch match;
  if (std::regex_search(result.out, match, report)) {
    result.status = std::stoi(match[1].str());
    result.out.erase(static_cast<std::size_t>(match.position(0)));
  } else {
    ADD_FAILURE() << "cmd reported no exit code: " << result.out << result.err;
    result.status = -1;
  }
  return result;
}

}  // namespace zentup::test
