#include "support/sandbox.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "config/property_store.h"
#include "platform/process.h"

namespace zentup::test {
namespace fs = std::filesystem;

std::string shippedConfigurationFolder() { return std::string(ZENTUP_SOURCE_DIR) + "/configuration"; }

Sandbox::Sandbox() {
  fs::create_directories(binFolder());
  fs::copy_file(ZENTUP_BINARY_PATH, binFolder() + "/zentup");
  fs::permissions(binFolder() + "/zentup", fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
  fs::copy(shippedConfigurationFolder(), configFolder(), fs::copy_options::recursive);
  fs::create_directories(logsFolder());
  fs::create_directories(dataFolder());
  environment_ = {{"ZENTUP_CONFIG_FOLDER", platform::kUnsetVariable},
                  {"ZENTUP_DATA_FOLDER", dataFolder()},
                  {"ZENTUP_SERIAL_BY_ID", root() + "/serial-by-id"},
                  {"ZENTUP_SYSFS_ROOT", root() + "/sys"}};
}

void Sandbox::setEnv(const std::string& name, const std::string& value) {
  for (auto& entry : environment_) {
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  }
  environment_.emplace_back(name, value);
}

namespace {
void openUpForEveryone(const std::string& root) {
  fs::permissions(root, fs::perms::all, fs::perm_options::add);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all
                                                       : fs::perms::owner_read | fs::perms::owner_write |
                                                             fs::perms::group_read | fs::perms::group_write |
                                                             fs::perms::others_read | fs::perms::others_write,
                    fs::perm_options::add);
  }
}
}  // namespace

void Sandbox::editProperties(const std::function<void(rapidjson::Document&)>& change) const {
  rapidjson::Document document;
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
        document.AddMember(rapidjson::Value(path.c_str(), allocator), rapidjson::Value(rapidjson::kObjectType), allocator);
      }
      target = &document[path.c_str()];
    }
    target->RemoveMember(name.c_str());
    target->AddMember(rapidjson::Value(name.c_str(), allocator), value, allocator);
  });
}

RunResult Sandbox::runUnprivileged(const std::vector<std::string>& arguments) const {
  openUpForEveryone(root());
  std::vector<std::string> command = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                      "--clear-groups", "--", binFolder() + "/zentup"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  platform::ProcessRequest request;
  request.arguments = command;
  request.environment = environment_;
  request.workingDirectory = root();
  const platform::ProcessResult result = platform::runProcess(request);
  return RunResult{result.exitStatus, result.standardOutput, result.standardError};
}

RunResult Sandbox::run(const std::vector<std::string>& arguments, const std::string& input) const {
  platform::ProcessRequest request;
  request.arguments.push_back(binFolder() + "/zentup");
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  request.environment = environment_;
  request.workingDirectory = root();
  request.standardInput = input;
  const platform::ProcessResult result = platform::runProcess(request);
  return RunResult{result.exitStatus, result.standardOutput, result.standardError};
}

namespace {
// The test process's environment with the sandbox's variables set or removed.
std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& variables) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(variables.begin(), variables.end(),
                                      [&name](const auto& variable) { return variable.first == name; });
    if (!replaced) entries.push_back(text);
  }
  for (const auto& [name, value] : variables) {
    if (value != platform::kUnsetVariable) entries.push_back(name + "=" + value);
  }
  return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}
}  // namespace

MeasuredRun Sandbox::runMeasured(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command = {binFolder() + "/zentup"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = childEnvironment(environment_);
  const std::vector<char*> argv = pointersTo(command);
  const std::vector<char*> envp = pointersTo(environment);
  const std::string errPath = root() + "/measured-run.err";
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  MeasuredRun result;
  const pid_t child = nothing >= 0 && err >= 0 ? fork() : -1;
  if (child == 0) {
    // Only calls that are safe between fork and exec in a process with threads.
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (chdir(root().c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (nothing >= 0) ::close(nothing);
  if (err >= 0) ::close(err);
  if (child < 0) return result;
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.peakKilobytes = usage.ru_maxrss;
  result.err = readFile(errPath);
  return result;
}

}  // namespace zentup::test
