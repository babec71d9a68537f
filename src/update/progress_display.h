#pragma once
// The progress bar of a transfer on standard output. On a terminal: one line per visible
// change, each starting with a carriage return. Elsewhere (a pipe, a file): one line at each
// new tenth (10 %, 20 %, ... 100 %), without the carriage return, so that a log of the output
// stays short and readable.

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
// The line without its carriage return, for output that is not a terminal.
std::string progressRecordLine(const ProgressPosition& position);

// Whether standard output is a terminal, and how wide it is.
struct ProgressConsole {
  int columns = 80;
  bool terminal = true;
};

class ProgressDisplay {
 public:
  // Writes the line (and a line end) when the display calls for it (see the top). The
  // console is examined at the first call and kept, so that showing the progress of every
  // record costs no system call; an unchanged position builds no line.
  void show(std::int64_t done, std::int64_t total);
  void show(std::int64_t done, std::int64_t total, std::ostream& out, const ProgressConsole& console);
  // On a terminal of the given width.
  void show(std::int64_t done, std::int64_t total, std::ostream& out, int consoleColumns);

 private:
  void showOnTerminal(const ProgressPosition& position, std::ostream& out);
  void showAsRecord(const ProgressPosition& position, std::ostream& out);

  bool consoleTaken_ = false;
  ProgressConsole console_;
  bool shown_ = false;
  ProgressPosition last_;
  int lastTenth_ = 0;
};

}  // namespace zentup
