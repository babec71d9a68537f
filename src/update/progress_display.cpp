#include "update/progress_display.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "platform/host.h"

namespace zentup {

std::string progressLine(std::int64_t done, std::int64_t total, int consoleColumns) {
  int width = std::min(consoleColumns, 80);
  if (width <= 10) width = 10;
  const int bar = width - 8;
  // An empty payload counts as complete rather than dividing by zero.
  const float fraction =
      total > 0 ? static_cast<float>(std::min(done, total)) / static_cast<float>(total) : 1.0f;
  const int filled = static_cast<int>(static_cast<float>(bar) * fraction);
  char percent[8];
  std::snprintf(percent, sizeof(percent), "%3d", static_cast<int>(fraction * 100.0f));
  std::string line = "\r";
  line += percent;
  line += "% [";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(bar - filled), ' ');
  line += "]";
  return line;
}

void ProgressDisplay::show(std::int64_t done, std::int64_t total) {
  show(done, total, std::cout, platform::consoleColumns());
}

void ProgressDisplay::show(std::int64_t done, std::int64_t total, std::ostream& out, int consoleColumns) {
  std::string line = progressLine(done, total, consoleColumns);
  if (line == last_) return;
  last_ = std::move(line);
  out << last_ << std::endl;
}

}  // namespace zentup
