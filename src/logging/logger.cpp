#include "logging/logger.h"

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
  if (!isOpen_) return *this;
  if (level_ == LevelEcho) manipulator(std::cout);
  manipulator(file_);
  return *this;
}

Logger& Logger::operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
  if (!isOpen_) return *this;
  if (level_ == LevelEcho) manipulator(std::cout);
  manipulator(file_);
  return *this;
}

void Logger::endLine() {
  if (!isOpen_) return;
  if (level_ == LevelEcho) std::cout << std::endl;
  file_ << '\n';
  file_.flush();
}

std::string Logger::linePrefix() const { return timeStamp() + levelTag(level_) + " "; }

void Logger::info(const std::string& message) {
  level_ = LevelInfo;
  if (!isOpen_) return;
  file_ << linePrefix() << message << '\n';
  file_.flush();
}

void Logger::error(const std::string& message) {
  level_ = LevelError;
  if (!isOpen_) return;
  file_ << linePrefix() << message << '\n';
  file_.flush();
}

void Logger::writeHexBytes(const Bytes& bytes) { writeHexBytes(bytes.data(), bytes.size()); }

void Logger::writeHexBytes(const std::uint8_t* data, std::size_t count) {
  if (!isOpen_) return;
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(' ');
    text.push_back(digits[data[i] >> 4]);
    text.push_back(digits[data[i] & 0x0F]);
  }
  file_ << text << std::dec;
}

void Logger::writeToFile(const std::string& text) {
  if (isOpen_) file_ << text;
}

void Logger::fileLine(const std::string& text) {
  if (!isOpen_) return;
  file_ << text << '\n';
  file_.flush();
}

void Logger::writeRunHeader(const std::string& operatingSystem) {
  setLevel(LevelPlain);
  endLine();
  *this << bannerText();
  endLine();
  *this << "Operating System: " << operatingSystem;
  endLine();
}

void Logger::writeCommandLine(const std::vector<std::string>& arguments, bool quoteModelName) {
  setLevel(LevelPlain);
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
