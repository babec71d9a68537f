#pragma once
// Timings of operations into "performance.log" beside the summary log. Off until an IHS
// query switches it on with the "dev.profiling" setting; every call is a no-op while off.
// Used from the owner's thread only.

#include <chrono>
#include <string>
#include <string_view>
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

  // The names are copied only while the profiler is on: a call while off costs no allocation.
  void Enter(std::string_view name);
  void Mark(std::string_view text);
  bool Exit(std::string_view name);

 private:
  using Clock = std::chrono::steady_clock;
  using Entry = std::pair<Clock::time_point, std::string>;
  using Frame = std::vector<Entry>;

  void writeLine(std::size_t indent, std::string_view label, std::string_view name,
                 Clock::duration elapsed);
  void writeHeaderOnce();

  bool enabled_ = false;
  bool headerPending_ = true;
  std::vector<Frame> frameStack_;
  Logger log_;
};

// The process-wide profiler.
Profiler& profiler();

// One timed operation of the process-wide profiler: entered when made, exited when it goes,
// whichever way its scope ends. Declared where the timing starts; a scope that must end
// before something else in the function does (a stream's close) is declared after it.
class ProfiledScope {
 public:
  explicit ProfiledScope(std::string_view name) : name_(name) { profiler().Enter(name_); }
  ~ProfiledScope() { profiler().Exit(name_); }
  ProfiledScope(const ProfiledScope&) = delete;
  ProfiledScope& operator=(const ProfiledScope&) = delete;

 private:
  std::string_view name_;
};

}  // namespace zentup
