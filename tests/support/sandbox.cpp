/*
 * Builds a private install for end-to-end runs under the sandbox root. It holds a copy of the
 * built program, the shipped configuration, log and data folders, and an environment that points
 * the program's data folder, device lookups and locks into the root. Every run goes through
 * platform::runProcess with that environment and the root as working directory. run, runCommand
 * and runUnprivileged end a process after kLongestRun and fail the test if that happened,
 * runMeasured sets no limit, and start hands the command to StartedRun. editProperties and
 * setProperty rewrite the copied properties.json between runs.
 */
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/property_store.h"
#include "platform/process.h"

namespace zentup::test {
namespace fs = std::filesystem;

// Longer than any run of the tests takes; a run still going then has hung.
constexpr std::chrono::minutes kLongestRun{5};

std::string shippedConfigurationFolder() { return std::string(ZENTUP_SOURCE_DIR) + "/configuration"; }

Sandbox::Sandbox() {
  fs::create_directories(binFolder());
  // copy_file throws when the target already exists, so each Sandbox needs a bin folder of its
  // own.
  fs::copy_file(ZENTUP_BINARY_PATH, binFolder() + "/zentup");
  // The mode is rwxr-xr-x, so a run as another user can still execute the copy.
  fs::permissions(binFolder() + "/zentup", fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
  fs::copy(shippedConfigurationFolder(), configFolder(), fs::copy_options::recursive);
  fs::create_directories(logsFolder());
  fs::create_directories(dataFolder());
  environment_ = {{"ZENTUP_CONFIG_FOLDER", platform::kUnsetVariable},
                  {"ZENTUP_DATA_FOLDER", dataFolder()},
                  {"ZENTUP_SERIAL_BY_ID", root() + "/serial-by-id"},
                  {"ZENTUP_SYSFS_ROOT", root() + "/sys"},
                  // The virtual scanners' HID paths repeat from one test to the next: each
                  // sandbox keeps its run locks to itself.
                  {"ZENTUP_LOCK_FOLDER", root() + "/lock"}};
}

void Sandbox::setEnv(const std::string& name, const std::string& value) {
  // An existing entry is overwritten in place and keeps its position; a new name is appended last.
  for (auto& entry : environment_) {
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  }
  environment_.emplace_back(name, value);
}

namespace {
// The lock folder keeps the mode the runs gave it: who may use it is what the runs decide.
void openUpForEveryone(const std::string& root) {
  // The root itself gets every permission bit, since the iterator visits only what lies below it.
  fs::permissions(root, fs::perms::all, fs::perm_options::add);
  const fs::path locks = fs::path(root) / "lock";
  for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator(); ++entry) {
    if (entry->path() == locks) {
      // The continue leaves the lock folder's own mode as it is, and disable_recursion_pending
      // keeps the iterator out of its contents.
      entry.disable_recursion_pending();
      continue;
    }
    // Bits are only added: folders become rwx for everyone and files readable and writable by
    // everyone, so the copied zentup keeps the execute bits set at construction.
    fs::permissions(entry->path(), entry->is_directory() ? fs::perms::all
                                                         : fs::perms::owner_read | fs::perms::owner_write |
                                                               fs::perms::group_read | fs::perms::group_write |
                                                               fs::perms::others_read | fs::perms::others_write,
                    fs::perm_options::add);
  }
}
}  // namespace

void Sandbox::editProperties(const std::function<void(rapidjson::Document&)>& change) const {
  rapidjson::Document document;
  // The file is parsed, changed in memory and written back in one go; if change throws,
  // writeJsonFile is never reached and the file stays as it was.
  parseJsonFile(configFile("properties.json"), document);
  change(document);
  writeJsonFile(document, configFile("properties.json"));
}

void Sandbox::setProperty(const std::string& name, rapidjson::Value value, const std::string& path) const {
  editProperties([&](rapidjson::Document& document) {
    auto& allocator = document.GetAllocator();
    rapidjson::Value* target = &document;
    if (!path.empty()) {
      if (!document.HasMember(path.c_str())) {
        // A missing section is added as an empty object, so setting a property in a new section
        // works.
        document.AddMember(rapidjson::Value(path.c_str(), allocator), rapidjson::Value(rapidjson::kObjectType), allocator);
      }
      target = &document[path.c_str()];
    }
    // Removing before adding leaves one member of that name, so setting a property twice replaces
    // it. RemoveMember may reorder the object's members, and AddMember moves value into the
    // document.
    target->RemoveMember(name.c_str());
    target->AddMember(rapidjson::Value(name.c_str(), allocator), value, allocator);
  });
}

RunResult Sandbox::runUnprivileged(const std::vector<std::string>& arguments) const {
  // Everything under root is opened up before each unprivileged run, so the other user can read
  // and write the files the sandbox made.
  openUpForEveryone(root());
  // setpriv sets the real and effective user to nobody and the group to nogroup, and drops
  // supplementary groups before it runs the copy; the caller's arguments follow.
  std::vector<std::string> command = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                      "--clear-groups", "--", binFolder() + "/zentup"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  platform::ProcessRequest request;
  request.arguments = command;
  request.environment = environment_;
  request.workingDirectory = root();
  request.timeLimit = kLongestRun;
  const platform::ProcessResult result = platform::runProcess(request);
  EXPECT_FALSE(result.endedAtTimeLimit) << "zentup was still running and was ended";
  return RunResult{result.exitStatus, result.standardOutput, result.standardError};
}

StartedRun Sandbox::start(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command = {binFolder() + "/zentup"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return StartedRun(command, environment_, root());
}

RunResult Sandbox::run(const std::vector<std::string>& arguments, const std::string& input) const {
  std::vector<std::string> command = {binFolder() + "/zentup"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runCommand(command, input);
}

RunResult Sandbox::runCommand(const std::vector<std::string>& command, const std::string& input) const {
  platform::ProcessRequest request;
  request.arguments = command;
  request.environment = environment_;
  request.workingDirectory = root();
  request.standardInput = input;
  request.timeLimit = kLongestRun;
  const platform::ProcessResult result = platform::runProcess(request);
  EXPECT_FALSE(result.endedAtTimeLimit) << "zentup was still running and was ended";
  return RunResult{result.exitStatus, result.standardOutput, result.standardError};
}

MeasuredRun Sandbox::runMeasured(const std::vector<std::string>& arguments) const {
  const std::string report = root() + "/peak-memory.txt";
  platform::ProcessRequest request;
  // The run goes through the zentup_peak_memory helper, given the report path first and then the
  // command.
  request.arguments = {std::string(ZENTUP_BIN_DIR) + "/zentup_peak_memory", report, binFolder() + "/zentup"};
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  request.environment = environment_;
  request.workingDirectory = root();
  const platform::ProcessResult result = platform::runProcess(request);
  // Only standard error is kept from a measured run; standard output is not returned.
  MeasuredRun measured{result.exitStatus, result.standardError};
  // std::stol reads the report's leading number, so a report of 5120 and a newline gives 5120;
  // with no report, peakKilobytes keeps its default.
  if (fileExists(report)) measured.peakKilobytes = std::stol(readFile(report));
  return measured;
}

}  // namespace zentup::test
