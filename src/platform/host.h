#pragma once
// Facts about the machine and the process that the rest of the program needs.
// One implementation per operating system (posix/host_posix.cpp, win32/host_win32.cpp).

#include <optional>
#include <string>

namespace zentup::platform {

// The path separator of this platform's file names ("/" on POSIX, "\" on Windows).
char pathSeparator();

// Full path of the running executable; empty when it cannot be obtained.
std::string executablePath();

// The id of this process, unique among the processes running at the same time.
unsigned long currentProcessId();

// The exit status a parent process sees when this process ends with `status`: POSIX hands
// on only its low eight bits, Windows the whole value.
int exitStatusSeenByParent(int status);

// True when the process runs with administrative rights (effective user id 0 on POSIX).
bool isProcessElevated();

// The system's words for the error of the last system call that failed in this thread (POSIX:
// errno; Windows: GetLastError), such as "No space left on device".
std::string lastSystemErrorText();

// Value of an environment variable; empty when it is not set.
std::string environmentValue(const std::string& name);

// The machine-wide setting that names the configuration folder (registry value
// "zentup_config_folder" on Windows, ZENTUP_CONFIG_FOLDER on POSIX). Empty when absent.
std::string configFolderSetting();

// The fixed data folder: logs when the configuration is not beside the executable,
// and the folder of the MOF file. Windows: C:\ProgramData\Orbelan\zentup. POSIX:
// /var/log/zentup, or the folder that ZENTUP_DATA_FOLDER names.
std::string fixedDataFolder();

// The version values that name a Windows system: "major.minor" (or the text "CurrentVersion"
// when the two numbers are missing) and the build number (0 when missing or not decimal).
struct WindowsVersion {
  std::string version;
  int build = 0;
};
// The system's version values; none when they cannot be read, and always none on POSIX.
std::optional<WindowsVersion> windowsVersion();

// Human-readable name of the operating system when no version values tell it (POSIX:
// PRETTY_NAME of /etc/os-release); "Unknown" when it cannot be told.
std::string operatingSystemName();

// True when standard input is an interactive terminal.
bool standardInputIsTerminal();

// True when standard output is an interactive terminal (Windows: a console); false for a
// pipe or a file.
bool standardOutputIsTerminal();

// Width of the terminal on standard output in columns (Windows: the width of the console
// window, the visible part of its screen buffer); 80 when it is not a terminal.
int consoleColumns();

}  // namespace zentup::platform

namespace zentup::platform {

// Places this process's console window inside the main window of the parent process (at
// embeddedConsolePlacement of the parent's rectangle, without its system menu) and returns
// it. When either window is missing nothing moves; the console window (null when there is
// none) is still returned. Nothing to embed on POSIX (returns null).
void* embedConsoleWindow(unsigned int parentProcessId);

// A modal notice with a caption and a text, owned by `owner`; continues when dismissed.
// Windows: a message box with an OK button. On POSIX: caption and text on standard error, then waits for Enter when standard input
// is a terminal.
void showModalNotice(void* owner, const std::string& caption, const std::string& text);

}  // namespace zentup::platform
