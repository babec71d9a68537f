#pragma once
// A private copy of the zentup program for end-to-end runs: <temp>/bin/zentup with its own
// Configuration/ (the shipped files) and logs/ beside it.

#include <rapidjson/document.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/started_run.h"
#include "support/temp_folder.h"

namespace zentup::test {

struct RunResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// A run whose peak memory was measured.
struct MeasuredRun {
  int status = -1;
  std::string err;          // standard error
  long peakKilobytes = -1;  // the child's largest resident set, in kilobytes (1024 bytes)
};

class Sandbox {
 public:
  Sandbox();

  const std::string& root() const { return folder_.path(); }
  std::string binFolder() const { return root() + "/bin"; }
  std::string configFolder() const { return binFolder() + "/Configuration"; }
  std::string configFile(const std::string& name) const { return configFolder() + "/" + name; }
  std::string logsFolder() const { return binFolder() + "/logs"; }
  std::string logFile(const std::string& name) const { return logsFolder() + "/" + name; }
  std::string summaryLog() const { return logFile("orblog.txt"); }
  std::string dataFolder() const { return root() + "/data"; }

  // Environment given to every run (added to the test process's own, which loses the
  // program's own variables first).
  void setEnv(const std::string& name, const std::string& value);

  // Changes the sandbox's properties.json (parsed, handed over, written back pretty).
  void editProperties(const std::function<void(rapidjson::Document&)>& change) const;
  // Sets a member of the root object, or of the object at `path` ("dev"), creating it.
  void setProperty(const std::string& name, rapidjson::Value value, const std::string& path = "") const;

  RunResult run(const std::vector<std::string>& arguments, const std::string& input = "") const;
  // Any command, with the environment and working folder of the sandbox's runs.
  RunResult runCommand(const std::vector<std::string>& command, const std::string& input = "") const;
  // The same run started in the background.
  StartedRun start(const std::vector<std::string>& arguments) const;
  // The same run (without input) with its peak memory measured: started from a small
  // process of its own (zentup_peak_memory), so that its peak counts no memory of the test
  // process and none of other children.
  MeasuredRun runMeasured(const std::vector<std::string>& arguments) const;
  // The same run by an unprivileged user (nobody); the sandbox's folders are made writable
  // for it first.
  RunResult runUnprivileged(const std::vector<std::string>& arguments) const;

 private:
  TempFolder folder_;
  std::vector<std::pair<std::string, std::string>> environment_;
};

// The folder of the source tree's shipped configuration.
std::string shippedConfigurationFolder();

}  // namespace zentup::test
