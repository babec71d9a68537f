/*
 * Answers host questions for POSIX systems, such as the executable's path, environment settings,
 * the system's name, terminal state and width, and shows a notice on standard error. The data
 * folder and configuration folder can be chosen through environment variables, with fixed
 * defaults.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/host.h"

namespace zentup::platform {

char pathSeparator() { return '/'; }

std::string executablePath() {
  char buffer[4096];
  // readlink writes no terminating zero, so the returned length alone bounds the string.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<size_t>(length));
}

unsigned long currentProcessId() { return static_cast<unsigned long>(getpid()); }

// Only the low eight bits reach a parent, so 256 becomes 0 and 300 becomes 44.
int exitStatusSeenByParent(int status) { return status & 0xFF; }

bool isProcessElevated() { return geteuid() == 0; }

std::string environmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

std::string configFolderSetting() { return environmentValue("ZENTUP_CONFIG_FOLDER"); }

std::string fixedDataFolder() {
  std::string folder = environmentValue("ZENTUP_DATA_FOLDER");
  return folder.empty() ? std::string("/var/log/zentup") : folder;
}

std::optional<WindowsVersion> windowsVersion() { return std::nullopt; }

namespace {
// Strips one pair of matching outer quotes, so "Debian" in double quotes gives Debian, while a
// value with mismatched quotes stays as it is.
std::string unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}
}  // namespace

std::string operatingSystemName() {
  std::ifstream release("/etc/os-release");
  std::string line;
  const std::string key = "PRETTY_NAME=";
  while (std::getline(release, line)) {
    // rfind from position 0 matches only when the line starts with the key.
    if (line.rfind(key, 0) == 0) {
      std::string name = unquote(line.substr(key.size()));
      if (!name.empty()) return name;
    }
  }
  return "Unknown";
}

bool standardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

int consoleColumns() {
  struct winsize size {};
  // Falls back to 80 columns when output is not a terminal or its width reads as zero.
  if (isatty(STDOUT_FILENO) != 1) return 80;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

}  // namespace zentup::platform

#include <iostream>

namespace zentup::platform {

void* embedConsoleWindow(unsigned int /*parentProcessId*/) { return nullptr; }

void showModalNotice(void* /*owner*/, const std::string& caption, const std::string& text) {
  std::cerr << caption << '\n' << text << std::flush;
  // Waits for Enter only when a person can answer, so runs without a terminal do not block.
  if (!standardInputIsTerminal()) return;
  std::cerr << "Press Enter to continue." << std::endl;
  std::string line;
  std::getline(std::cin, line);
}

std::string lastSystemErrorText() { return std::strerror(errno); }

}  // namespace zentup::platform
