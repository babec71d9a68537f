#pragma once
// A case folder of the Windows end-to-end tests: C:\zentup-cases\<name> inside the one Wine
// prefix of the run, with its own copy of zentup.exe, the hidapi stand-in beside it, the
// shipped Configuration\ and logs\. What a case adds to the prefix (COM port links, registry
// values and keys) is taken away again when the case ends.

#include <rapidjson/document.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/sandbox.h"

namespace zentup::test {

// Where the run's Wine prefix and the Windows build are, from the environment that
// scripts/test-windows sets: WINEPREFIX, ZENTUP_WINDOWS_BIN (zentup.exe and Configuration\)
// and ZENTUP_WINDOWS_STANDINS (the hidapi stand-in).
struct WineSetup {
  std::string prefix;
  std::string windowsBin;
  std::string standins;
};

// Reads the setup; returns what is missing (empty when nothing is).
std::string readWineSetup(WineSetup& setup);
const WineSetup& wineSetup();
void useWineSetup(const WineSetup& setup);

// Runs `wine` with these arguments (the Unix environment plus `environment`); texts keep
// their line ends as the Windows program wrote them.
RunResult runWine(const std::vector<std::string>& arguments,
                  const std::vector<std::pair<std::string, std::string>>& environment = {},
                  const std::string& workingDirectory = "");

// A registry value set with `wine reg add` (type REG_SZ unless `type` says otherwise).
void addRegistryValue(const std::string& key, const std::string& name, const std::string& data,
                      const std::string& type = "REG_SZ");
void deleteRegistryValue(const std::string& key, const std::string& name);
void deleteRegistryKey(const std::string& key);

// A text with every "\r\n" made "\n".
std::string withoutCarriageReturns(const std::string& text);

class WineCase {
 public:
  // The case folder takes the name of the running test.
  WineCase();
  ~WineCase();
  WineCase(const WineCase&) = delete;
  WineCase& operator=(const WineCase&) = delete;

  const std::string& folder() const { return folder_; }                // Unix path
  const std::string& windowsFolder() const { return windowsFolder_; }  // C:\zentup-cases\<name>
  std::string binFolder() const { return folder_ + "/bin"; }
  std::string windowsProgram() const { return windowsFolder_ + "\\bin\\zentup.exe"; }
  std::string configFolder() const { return binFolder() + "/Configuration"; }
  std::string configFile(const std::string& name) const { return configFolder() + "/" + name; }
  std::string logFile(const std::string& name) const { return binFolder() + "/logs/" + name; }

  void setEnv(const std::string& name, const std::string& value);
  void editProperties(const std::function<void(rapidjson::Document&)>& change) const;
  void setProperty(const std::string& name, rapidjson::Value value, const std::string& path = "") const;

  // Links a fresh COM port of the prefix to the device; returns its number.
  int mapComPort(const std::string& devicePath);
  // A value of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (volatile: it lives as long as the
  // wineserver of the run).
  void addSerialDevice(const std::string& name, const std::string& port);
  // A registry value under HKLM, removed at the end of the case with `keyToRemove`
  // (the whole key) or, when that is empty, with the value alone.
  void addMachineValue(const std::string& key, const std::string& name, const std::string& data,
                       const std::string& keyToRemove = "");

  // Runs this case's zentup.exe under Wine in the case folder. Wine's own exit status keeps
  // only the low eight bits of the program's; out and err have "\n" line ends.
  RunResult run(const std::vector<std::string>& arguments) const;
  // The same run started in the background (its err and out keep their "\r\n").
  StartedRun start(const std::vector<std::string>& arguments) const;
  // The same run inside Wine's cmd, which reports the program's whole exit code: `status`
  // is that code, `out` the program's output without cmd's report.
  RunResult runWithWholeExitCode(const std::vector<std::string>& arguments) const;

 private:
  std::string folder_;
  std::string windowsFolder_;
  std::vector<std::pair<std::string, std::string>> environment_;
  std::vector<std::function<void()>> undo_;
};

}  // namespace zentup::test
