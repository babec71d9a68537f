#pragma once
// A log file with a sticky level. Callers stream text into it and end each line with
// endLine(). At level 0 (echo) everything written is mirrored to standard output, but only
// while the file is open; output to a closed logger goes nowhere. Used from the main
// thread only: the logger has no lock of its own.

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/paths.h"

namespace zentup {

enum LogLevel : int {
  LevelEcho = 0,
  LevelPlain = 1,
  LevelError = 2,
  LevelInfo = 3,
  LevelFunc = 4,
};

// Tag of a prefixed line at the given level ("[ info ]" at level 3).
std::string levelTag(int level);

// Local time "HH:MM:SS:mmm " and local date "YYYY:MM:DD ", each with a trailing blank.
std::string timeStamp();
std::string dateStamp();

class Logger {
 public:
  explicit Logger(bool truncateOnOpen);
  virtual ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Opens the file (appending or truncating); a new file starts with the UTF-8 byte-order
  // mark. On failure prints the complaint on standard error and stays closed.
  bool open(const std::string& path);
  void close();
  bool isOpen() const { return isOpen_; }

  void setLevel(int level) { level_ = level; }
  int level() const { return level_; }

  const std::string& path() const { return path_; }
  const platform::PathParts& pathParts() const { return pathParts_; }

  // Any streamable value or manipulator: to standard output at level 0, and to the file.
  template <typename T>
  Logger& operator<<(const T& value) {
    if (!isOpen_) return *this;
    if (level_ == LevelEcho) std::cout << value;
    file_ << value;
    return *this;
  }
  Logger& operator<<(std::ostream& (*manipulator)(std::ostream&));
  Logger& operator<<(std::ios_base& (*manipulator)(std::ios_base&));

  // A newline and a flush, to the same targets as text.
  void endLine();

  // timeStamp + the tag of the current level + one blank.
  std::string linePrefix() const;

  // Time-stamped lines tagged "[ info ]" / "[ error! ]"; they set the level and go to
  // the file only.
  void info(const std::string& message);
  void error(const std::string& message);

  // Each byte as a blank and two upper-case hexadecimal digits, file only.
  void writeHexBytes(const Bytes& bytes);
  void writeHexBytes(const std::uint8_t* data, std::size_t count);

  // Text written to the file only, whatever the level (no newline added).
  void writeToFile(const std::string& text);
  // Text and a newline to the file only, flushed.
  void fileLine(const std::string& text);

  // An empty line, the banner and "Operating System: " + name, at level 1.
  void writeRunHeader(const std::string& operatingSystem);
  // Every argument followed by a blank; when quoteModelName is set the argument after
  // "-F" is written in double quotes. Then the line end and an empty line.
  void writeCommandLine(const std::vector<std::string>& arguments, bool quoteModelName);

 private:
  std::string path_;
  platform::PathParts pathParts_;
  std::ofstream file_;
  bool truncateOnOpen_;
  bool isOpen_ = false;
  int level_ = LevelPlain;
};

}  // namespace zentup
