#pragma once
// What the transport benchmarks share.

#include <string>

namespace zentup::bench {

// The traffic log file of the run, in the benchmark's own temporary folder.
const std::string& trafficLogPath();

}  // namespace zentup::bench
