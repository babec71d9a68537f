#pragma once
// The progress bar of a transfer: one line per visible change, on standard output.

#include <cstdint>
#include <ostream>
#include <string>

namespace zentup {

// "\r" + the percentage in three columns + "% [" + "#" * filled + blanks + "]" for a console
// of the given width (at most 80 columns are used, at least 10).
std::string progressLine(std::int64_t done, std::int64_t total, int consoleColumns);

class ProgressDisplay {
 public:
  // Writes the line (and a line end) when it differs from the last one shown.
  void show(std::int64_t done, std::int64_t total);
  void show(std::int64_t done, std::int64_t total, std::ostream& out, int consoleColumns);

 private:
  std::string last_;
};

}  // namespace zentup
