#include "logging/logger.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "logging/banner.h"
#include "platform/clock.h"
#include "platform/filesystem.h"

namespace zentup {

std::string levelTag(int level) {
  switch (level) {
    case LevelEcho: return "[ echo ]";
    case LevelPlain: return "";
    case LevelError: return "[ error! ]";
    case LevelInfo: return "[ info ]";
    case LevelFunc: return "[ func ]";
    case 5: return "";
    default: return "[      ]";
  }
}

std::string timeStamp() {
  const platform::LocalTime t = platform::localTimeNow();
  char text[32];
  std::snprintf(text, sizeof(text), "%02d:%02d:%02d:%03d ", t.hour, t.minute, t.second,
                t.millisecond);
  return text;
}

std::string dateStamp() {
  const platform::LocalTime t = platform::localTimeNow();
  char text[32];
  std::snprintf(text, sizeof(text), "%04d:%02d:%02d ", t.year, t.month, t.day);
  return text;
}

Logger::Logger(bool truncateOnOpen) : truncateOnOpen_(truncateOnOpen) {}

Logger::~Logger() { close(); }

bool Logger::open(const std::string& path) {
  close();
  path_ = path;
  pathParts_ = platform::splitPath(path);
  const bool existed = platform::pathExists(path);
  const auto mode = std::ios::out | std::ios::binary | (truncateOnOpen_ ? std::ios::trunc : std::ios::app);
  if (!path.empty()) file_.open(path, mode);
  isOpen_ = file_.is_open();
  if (!isOpen_) {
    file_.clear();
    std::cerr << "Cannot open the log file \"" << path << "\". Do you have folder permissions?"
              << std::endl;
    return false;
  }
  if (!existed) file_ << "\xEF\xBB\xBF";
  return true;
}

void Logger::close() {
  if (file_.is_open()) file_.close();
  file_.clear();
  isOpen_ = false;
}

Logger& Logger::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
  if (isOpen_) manipulator(file_);
  return *this;
}

Logger& Logger::operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
  if (isOpen_) manipulator(file_);
  return *this;
}

void Logger::endLine() {
  if (!isOpen_) return;
  file_ << '\n';
  lineEnded();
}

void Logger::lineEnded() {
  if (!holding_) file_.flush();
}

void Logger::flush() {
  if (isOpen_) file_.flush();
}

Logger::Line Logger::line(int level) { return Line(*this, level); }

std::string linePrefix(int level) { return timeStamp() + levelTag(level) + " "; }

void Logger::info(const std::string& message) {
  lastLineLevel_ = LevelInfo;
  if (!isOpen_) return;
  file_ << linePrefix(LevelInfo) << message << '\n';
  lineEnded();
}

void Logger::error(const std::string& message) {
  lastLineLevel_ = LevelError;
  if (!isOpen_) return;
  file_ << linePrefix(LevelError) << message << '\n';
  lineEnded();
}

Logger::Line::~Line() {
  log_.lastLineLevel_ = level_ == LevelEcho ? LevelPlain : level_;
  if (echo_) std::cout << std::endl;
  log_.endLine();
}

Logger::Line& Logger::Line::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
  if (echo_) manipulator(std::cout);
  log_ << manipulator;
  return *this;
}

Logger::Line& Logger::Line::operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
  if (echo_) manipulator(std::cout);
  log_ << manipulator;
  return *this;
}

HeldLines::HeldLines(Logger& log) : log_(log), wasHolding_(log.holding_) { log_.holding_ = true; }

HeldLines::~HeldLines() {
  log_.holding_ = wasHolding_;
  if (!wasHolding_) log_.flush();
}

void Logger::writeHexBytes(const Bytes& bytes) { writeHexBytes(bytes.data(), bytes.size()); }

void Logger::writeHexBytes(const std::uint8_t* data, std::size_t count) {
  if (!isOpen_) return;
  static const char digits[] = "0123456789ABCDEF";
  // In pieces of a stack buffer, so that a dump costs no allocation.
  char text[3 * 64];
  for (std::size_t done = 0; done < count;) {
    const std::size_t piece = std::min<std::size_t>(count - done, sizeof text / 3);
    for (std::size_t i = 0; i < piece; ++i) {
      const std::uint8_t byte = data[done + i];
      text[3 * i] = ' ';
      text[3 * i + 1] = digits[byte >> 4];
      text[3 * i + 2] = digits[byte & 0x0F];
    }
    file_.write(text, static_cast<std::streamsize>(3 * piece));
    done += piece;
  }
  file_ << std::dec;
}

void Logger::writeToFile(std::string_view text) {
  if (isOpen_) file_ << text;
}

void Logger::fileLine(std::string_view text) {
  if (!isOpen_) return;
  file_ << text << '\n';
  lineEnded();
}

void Logger::writeRunHeader(const std::string& operatingSystem) {
  lastLineLevel_ = LevelPlain;
  endLine();
  *this << bannerText();
  endLine();
  *this << "Operating System: " << operatingSystem;
  endLine();
}

void Logger::writeCommandLine(const std::vector<std::string>& arguments, bool quoteModelName) {
  lastLineLevel_ = LevelPlain;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "-F" && quoteModelName && i + 1 < arguments.size()) {
      *this << arguments[i] << ' ' << '"' << arguments[i + 1] << '"' << ' ';
      ++i;
      continue;
    }
    *this << arguments[i] << ' ';
  }
  endLine();
  endLine();
}

}  // namespace zentup
