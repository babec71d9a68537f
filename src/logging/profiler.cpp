/*
 * Writes nested timing lines to performance.log beside the summary log. Enter pushes a frame and
 * logs the time since the outermost open frame was entered. Mark and Exit log the time since their
 * own frame's Enter, and Exit pops the frame only when its name matches the innermost one. Nothing
 * is written until switchOn opens the file, and the explanatory header precedes the first Enter
 * line. profiler() gives the single process-wide instance.
 */
#include "logging/profiler.h"

#include <cstdio>

#include "platform/paths.h"

namespace zentup {

Profiler::Profiler() : log_(true) {}

Profiler::~Profiler() { switchOff(); }

void Profiler::switchOn(bool profilingWanted, const std::string& summaryLogPath) {
  // A switchOn while already on does nothing. The logger truncates on open, so a new switch-on
  // starts the file anew as Logger::open describes.
  if (enabled_ || !profilingWanted) return;
  const std::string path = platform::folderPrefixOf(summaryLogPath) + "performance.log";
  enabled_ = log_.open(path);
}

void Profiler::switchOff() {
  if (!enabled_) return;
  log_.close();
  enabled_ = false;
}

void Profiler::writeHeaderOnce() {
  if (!headerPending_) return;
  log_ << "All times are expressed in milliseconds.";
  log_.endLine();
  log_ << "  An \"Enter\" time is a delta from the very first \"Enter\" statement.";
  log_.endLine();
  log_ << "  An \"Exit\" time is a delta from its corresponding \"Enter\" time.";
  log_.endLine();
  log_.endLine();
  headerPending_ = false;
}

void Profiler::writeLine(std::size_t indent, std::string_view label, std::string_view name,
                         Clock::duration elapsed) {
  const std::string stamp = timeStamp();
  const long long used = static_cast<long long>(label.size() + indent + name.size());
  // Padding makes the stamp end at column 64. With indent 2, "Enter " and "load", 12 columns are
  // used, and the 13-character stamp needs 39 blanks. Longer text gets no padding.
  const long long width = 64 - used;
  std::string line(indent, ' ');
  line += label;
  line += name;
  if (width > static_cast<long long>(stamp.size())) {
    line.append(static_cast<std::size_t>(width) - stamp.size(), ' ');
  }
  line += stamp;
  line += ' ';
  const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
  char number[64];
  // Right-aligned in ten characters: 1.5 ms becomes "    1.5000".
  std::snprintf(number, sizeof(number), "%10.4f", ms);
  line += number;
  log_ << line;
  log_.endLine();
}

void Profiler::Enter(std::string_view name) {
  if (!enabled_) return;
  writeHeaderOnce();
  const auto now = Clock::now();
  frameStack_.push_back(Frame{{now, std::string(name)}});
  const std::size_t indent = 2 * (frameStack_.size() - 1);
  writeLine(indent, "Enter ", name, now - frameStack_.front().front().first);
}

void Profiler::Mark(std::string_view text) {
  if (!enabled_ || frameStack_.empty()) return;
  const auto now = Clock::now();
  Frame& frame = frameStack_.back();
  frame.emplace_back(now, std::string(text));
  writeLine(2 * frameStack_.size(), "", text, now - frame.front().first);
}

bool Profiler::Exit(std::string_view name) {
  // A name that differs from the innermost frame's returns false, logs nothing and leaves the
  // stack unchanged.
  if (!enabled_ || frameStack_.empty() || frameStack_.back().front().second != name) return false;
  const auto now = Clock::now();
  Frame& frame = frameStack_.back();
  frame.emplace_back(now, std::string(name));
  writeLine(2 * (frameStack_.size() - 1), " Exit ", name, now - frame.front().first);
  frameStack_.pop_back();
  return true;
}

Profiler& profiler() {
  static Profiler instance;
  return instance;
}

}  // namespace zentup
