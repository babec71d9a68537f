/*
 * Computes a bar position from a byte count and console width, formats it as a line, and lets
 * ProgressDisplay decide when to write it: on a terminal whenever the position changes, otherwise
 * once per new tenth of the percentage. The two-argument show reads the console once and reuses
 * it.
 */
#include "update/progress_display.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "platform/host.h"

namespace zentup {

ProgressPosition progressPosition(std::int64_t done, std::int64_t total, int consoleColumns) {
  // A width of 120 is capped to 80, giving a 72-column bar; widths of 10 or less, including zero
  // or negative ones, become 10 and a 2-column bar.
  int width = std::min(consoleColumns, 80);
  if (width <= 10) width = 10;
  ProgressPosition position;
  position.bar = width - 8;
  // An empty payload counts as complete rather than dividing by zero.
  const float fraction =
      total > 0 ? static_cast<float>(std::min(done, total)) / static_cast<float>(total) : 1.0f;
  // Both values truncate: 50 of 200 on an 80-column console fills 18 of 72 positions and shows 25
  // %.
  position.filled = static_cast<int>(static_cast<float>(position.bar) * fraction);
  position.percent = static_cast<int>(fraction * 100.0f);
  return position;
}

std::string progressRecordLine(const ProgressPosition& position) {
  char percent[16];
  std::snprintf(percent, sizeof(percent), "%3d", position.percent);
  std::string line = percent;
  line += "% [";
  line.append(static_cast<std::size_t>(position.filled), '#');
  line.append(static_cast<std::size_t>(position.bar - position.filled), ' ');
  line += "]";
  return line;
}

std::string progressLine(const ProgressPosition& position) { return "\r" + progressRecordLine(position); }

std::string progressLine(std::int64_t done, std::int64_t total, int consoleColumns) {
  return progressLine(progressPosition(done, total, consoleColumns));
}

void ProgressDisplay::show(std::int64_t done, std::int64_t total) {
  if (!consoleTaken_) {
    console_ = ProgressConsole{platform::consoleColumns(), platform::standardOutputIsTerminal()};
    consoleTaken_ = true;
  }
  show(done, total, std::cout, console_);
}

void ProgressDisplay::show(std::int64_t done, std::int64_t total, std::ostream& out, int consoleColumns) {
  show(done, total, out, ProgressConsole{consoleColumns, true});
}

void ProgressDisplay::show(std::int64_t done, std::int64_t total, std::ostream& out,
                           const ProgressConsole& console) {
  const ProgressPosition position = progressPosition(done, total, console.columns);
  if (console.terminal) {
    showOnTerminal(position, out);
  } else {
    showAsRecord(position, out);
  }
}

void ProgressDisplay::showOnTerminal(const ProgressPosition& position, std::ostream& out) {
  // The first call always writes; later calls with an equal percent, fill and bar length write
  // nothing.
  if (shown_ && position == last_) return;
  shown_ = true;
  last_ = position;
  out << progressLine(position) << std::endl;
}

// A tenth that differs from the last position's is new: the bar grew into it, or the
// transfer started over (and then the tenths it reaches again are shown again).
void ProgressDisplay::showAsRecord(const ProgressPosition& position, std::ostream& out) {
  const int tenth = position.percent / 10;
  if (tenth == lastTenth_) return;
  lastTenth_ = tenth;
  // lastTenth_ starts at 0, so nothing is written below 10 %, and a fall back to tenth 0 resets it
  // without writing a line.
  if (tenth > 0) out << progressRecordLine(position) << std::endl;
}

}  // namespace zentup
