#pragma once
// The process-wide objects a report touches, pointed at temporary files for one test: the
// properties document, the summary log and environment variables. Everything is undone at
// the end of the test.

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "config/property_store.h"
#include "logging/process_logs.h"
#include "support/temp_folder.h"

namespace zentup::test {

class ProcessState {
 public:
  ProcessState() { summaryLog().open(summaryPath()); }
  ~ProcessState() {
    summaryLog().close();
    propertyStore().load(temp_.file("no-properties.json"));
    for (auto it = savedEnvironment_.rbegin(); it != savedEnvironment_.rend(); ++it) {
      if (it->second.first) setenv(it->first.c_str(), it->second.second.c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }
  ProcessState(const ProcessState&) = delete;
  ProcessState& operator=(const ProcessState&) = delete;

  const TempFolder& temp() const { return temp_; }
  std::string summaryPath() const { return temp_.file("orblog.txt"); }
  std::string summaryText() const { return readFile(summaryPath()); }

  // Loads a properties document into the process-wide store.
  void useProperties(const std::string& json) {
    writeFile(temp_.file("properties.json"), json);
    propertyStore().load(temp_.file("properties.json"));
  }

  void setEnvironment(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    savedEnvironment_.push_back({name, {old != nullptr, old ? old : ""}});
    setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  TempFolder temp_;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> savedEnvironment_;
};

}  // namespace zentup::test
