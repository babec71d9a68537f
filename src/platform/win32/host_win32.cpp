#include <windows.h>

#include <string>

#include "platform/host.h"
#include "platform/win32/registry_win32.h"
#include "platform/win32/unique_handle.h"

namespace zentup::platform {

namespace {

constexpr DWORD kModuleNameChars = 260;
constexpr const char* kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A build number that is missing or not decimal counts as 0.
int buildNumberOf(const std::string& text) {
  if (text.empty() || text.size() > 9) return 0;
  int number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

char pathSeparator() { return '\\'; }

unsigned long currentProcessId() { return GetCurrentProcessId(); }

int exitStatusSeenByParent(int status) { return status; }

// Each UTF-16 unit keeps its low byte, as the configuration folder's rule says.
std::string executablePath() {
  wchar_t buffer[kModuleNameChars] = {};
  const DWORD length = GetModuleFileNameW(nullptr, buffer, kModuleNameChars);
  std::string path;
  for (DWORD i = 0; i < length && i < kModuleNameChars; ++i) {
    path.push_back(static_cast<char>(buffer[i] & 0xFF));
  }
  return path;
}

bool isProcessElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const UniqueHandle owned(token);
  TOKEN_ELEVATION elevation{};
  DWORD size = sizeof(elevation);
  if (!GetTokenInformation(owned.get(), TokenElevation, &elevation, sizeof(elevation), &size)) return false;
  return elevation.TokenIsElevated != 0;
}

std::string environmentValue(const std::string& name) {
  const DWORD size = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::string value(size, '\0');
  const DWORD length = GetEnvironmentVariableA(name.c_str(), value.data(), size);
  value.resize(length < size ? length : 0);
  return value;
}

std::string configFolderSetting() {
  RegistryKey key;
  if (!key.open("SOFTWARE\\ORBELAN")) return {};
  return key.readString("zentup_config_folder", "");
}

std::string fixedDataFolder() { return "C:\\ProgramData\\Orbelan\\zentup"; }

std::optional<WindowsVersion> windowsVersion() {
  RegistryKey key;
  if (!key.open(kVersionKey)) return std::nullopt;
  const std::optional<std::uint32_t> major = key.readDword("CurrentMajorVersionNumber");
  const std::optional<std::uint32_t> minor = key.readDword("CurrentMinorVersionNumber");
  WindowsVersion version;
  version.build = buildNumberOf(key.readString("CurrentBuildNumber", ""));
  if (major && minor) {
    version.version = std::to_string(*major) + "." + std::to_string(*minor);
  } else {
    version.version = key.readString("CurrentVersion", "Unknown");
  }
  return version;
}

// The name comes from the version values (windowsVersion); without them it is not known.
std::string operatingSystemName() { return "Unknown"; }

bool standardInputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// A console answers GetConsoleMode; a pipe or a file does not.
bool standardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// The width of the console window in columns (the visible part of the screen buffer, which
// may be wider than the window); 80 when standard output is no console.
int consoleColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 80;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

std::string lastSystemErrorText() {
  const DWORD error = GetLastError();
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason.empty() ? "error " + std::to_string(error) : reason;
}

}  // namespace zentup::platform
