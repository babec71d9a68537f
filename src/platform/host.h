#pragma once
// Facts about the machine and the process that the rest of the program needs.
// One implementation per operating system (posix/host_posix.cpp now).

#include <string>

namespace zentup::platform {

// The path separator of this platform's file names ("/" on POSIX, "\" on Windows).
char pathSeparator();

// Full path of the running executable; empty when it cannot be obtained.
std::string executablePath();

// The id of this process, unique among the processes running at the same time.
unsigned long currentProcessId();

// True when the process runs with administrative rights (effective user id 0 on POSIX).
bool isProcessElevated();

// Value of an environment variable; empty when it is not set.
std::string environmentValue(const std::string& name);

// The machine-wide setting that names the configuration folder (registry value
// "zentup_config_folder" on Windows, ZENTUP_CONFIG_FOLDER on POSIX). Empty when absent.
std::string configFolderSetting();

// The fixed data folder: logs when the configuration is not beside the executable,
// and the folder of the MOF file. ZENTUP_DATA_FOLDER may name another one.
std::string fixedDataFolder();

// Human-readable name of the operating system; "Unknown" when it cannot be told.
std::string operatingSystemName();

// True when standard input is an interactive terminal.
bool standardInputIsTerminal();

// Width of the terminal on standard output in columns; 80 when it is not a terminal.
int consoleColumns();

}  // namespace zentup::platform

namespace zentup::platform {

// Places this process's console window inside the main window of the parent process and
// returns it; nothing to embed on POSIX (returns null).
void* embedConsoleWindow(unsigned int parentProcessId);

// A modal notice with a caption and a text, owned by `owner`; continues when dismissed.
// On POSIX: caption and text on standard error, then waits for Enter when standard input
// is a terminal.
void showModalNotice(void* owner, const std::string& caption, const std::string& text);

}  // namespace zentup::platform
