#pragma once
// The process-wide objects a report touches, pointed at temporary files for one test: the
// properties document, the summary log and environment variables. Everything is undone at
// the end of the test.

#include <memory>
#include <string>
#include <vector>

#include "config/property_store.h"
#include "support/log_files.h"
#include "support/scoped_environment.h"
#include "support/temp_folder.h"

namespace zentup::test {

class ProcessState {
 public:
  ProcessState() = default;
  ~ProcessState() {
    propertyStore().load(temp().file("no-properties.json"));
    // The latest first, so that a variable set twice gets its first earlier value back.
    while (!environment_.empty()) environment_.pop_back();
  }
  ProcessState(const ProcessState&) = delete;
  ProcessState& operator=(const ProcessState&) = delete;

  const TempFolder& temp() const { return logs_.folder(); }
  std::string summaryPath() const { return logs_.summaryPath(); }
  std::string summaryText() const { return readFile(summaryPath()); }

  // Loads a properties document into the process-wide store.
  void useProperties(const std::string& json) {
    writeFile(temp().file("properties.json"), json);
    propertyStore().load(temp().file("properties.json"));
  }

  void setEnvironment(const std::string& name, const std::string& value) {
    environment_.push_back(std::make_unique<ScopedEnvironment>(name, value));
  }

 private:
  LogFiles logs_{LogFiles::Which::SummaryOnly};
  std::vector<std::unique_ptr<ScopedEnvironment>> environment_;
};

}  // namespace zentup::test
