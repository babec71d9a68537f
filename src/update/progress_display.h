#pragma once
// The progress bar of a transfer: one line per visible change, on standard output.

#include <cstdint>
#include <ostream>
#include <string>

namespace zentup {

// Where the bar stands: the percentage, the filled positions and the bar's length.
struct ProgressPosition {
  int percent = 0;
  int filled = 0;
  int bar = 0;
  bool operator==(const ProgressPosition&) const = default;
};

// For a console of the given width (at most 80 columns are used, at least 10); the bar is
// 8 columns shorter than that.
ProgressPosition progressPosition(std::int64_t done, std::int64_t total, int consoleColumns);

// "\r" + the percentage in three columns + "% [" + "#" * filled + blanks + "]".
std::string progressLine(const ProgressPosition& position);
std::string progressLine(std::int64_t done, std::int64_t total, int consoleColumns);

class ProgressDisplay {
 public:
  // Writes the line (and a line end) when it differs from the last one shown. The console
  // width is taken at the first call and kept, so that showing the progress of every record
  // costs no system call; an unchanged position builds no line.
  void show(std::int64_t done, std::int64_t total);
  void show(std::int64_t done, std::int64_t total, std::ostream& out, int consoleColumns);

 private:
  bool columnsTaken_ = false;
  int consoleColumns_ = 0;
  bool shown_ = false;
  ProgressPosition last_;
};

}  // namespace zentup
