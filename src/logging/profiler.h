#pragma once
// Timings of operations into "performance.log" beside the summary log. Off until an IHS
// query switches it on with the "dev.profiling" setting; every call is a no-op while off.
// Used from the owner's thread only.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "logging/logger.h"

namespace zentup {

class Profiler {
 public:
  Profiler();
  ~Profiler();
  Profiler(const Profiler&) = delete;
  Profiler& operator=(const Profiler&) = delete;

  // When not yet enabled and `profilingWanted` is set, opens "performance.log" in the
  // folder of the summary log (truncating it); enabled only when the open succeeds.
  void switchOn(bool profilingWanted, const std::string& summaryLogPath);
  void switchOff();
  bool enabled() const { return enabled_; }

  void Enter(const std::string& name);
  void Mark(const std::string& text);
  bool Exit(const std::string& name);

 private:
  using Clock = std::chrono::steady_clock;
  using Entry = std::pair<Clock::time_point, std::string>;
  using Frame = std::vector<Entry>;

  void writeLine(std::size_t indent, const std::string& label, const std::string& name,
                 Clock::duration elapsed);
  void writeHeaderOnce();

  bool enabled_ = false;
  bool headerPending_ = true;
  std::vector<Frame> frameStack_;
  Logger log_;
};

// The process-wide profiler.
Profiler& profiler();

}  // namespace zentup
