#pragma once
// A log file. Plain text is streamed into it and each line ended with endLine(); a line
// whose level matters (echoed to standard output, or one whose tag a later line repeats) is
// written with line(level), which ends the line itself. Output to a closed logger goes
// nowhere, not even to standard output. Used from the main thread only: the logger has no
// lock of its own.
//
// Every ended line is handed to the system at once, in one write, unless the lines are held
// (HeldLines): then they gather until flush() or the end of the hold hands them over in one
// write. The file is opened for appending (platform/append_file.h), so that runs side by side
// writing one log append whole lines and never tear each other's. Text is formatted into a
// buffer of the logger's own whose capacity stays: once warm, a line allocates nothing.

#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "platform/append_file.h"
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

// timeStamp + the tag of the level + one blank.
std::string linePrefix(int level);

class Logger {
 public:
  class Line;

  explicit Logger(bool truncateOnOpen);
  virtual ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Opens the file (appending, or truncating: emptied unless another run writes it, which
  // this one then appends to); a new file starts with the UTF-8 byte-order mark. On failure
  // prints the complaint on standard error and stays closed.
  bool open(const std::string& path);
  // Opens a file that this call creates: Taken, without a complaint, when something is at
  // the path already (the caller may choose another); Failed with the complaint of open().
  platform::AppendOpen createNew(const std::string& path);
  // Hands over what is still waiting, an unended line too, and closes the file.
  void close();
  bool isOpen() const { return isOpen_; }

  const std::string& path() const { return path_; }
  const platform::PathParts& pathParts() const { return pathParts_; }

  // Plain text: any streamable value or manipulator, to the file only.
  template <typename T>
  Logger& operator<<(const T& value) {
    if (isOpen_) stream_ << value;
    return *this;
  }
  Logger& operator<<(std::ostream& (*manipulator)(std::ostream&));
  Logger& operator<<(std::ios_base& (*manipulator)(std::ios_base&));

  // A newline to the file, handed to the system unless lines are held.
  void endLine();

  // A line at `level`, streamed into like the logger and ended when the returned object
  // goes (at the end of the statement that made it): at LevelEcho every insertion and the
  // line end also reach standard output; at every other level the line goes to the file
  // only. Level 0 output to a closed logger reaches standard output neither.
  Line line(int level);

  // Time-stamped lines tagged "[ info ]" / "[ error! ]", to the file only.
  void info(const std::string& message);
  void error(const std::string& message);

  // The level of the last line written with a level of its own (line(), info(), error(), the
  // run header and the command line); a line echoed to standard output counts as plain,
  // and so does a logger that wrote none. A closing line that repeats the tag of the last
  // tagged line asks for it here.
  int lastLineLevel() const { return lastLineLevel_; }

  // Each byte as a blank and two upper-case hexadecimal digits, file only.
  void writeHexBytes(const Bytes& bytes);
  void writeHexBytes(const std::uint8_t* data, std::size_t count);

  // Text written to the file only (no newline added).
  void writeToFile(std::string_view text);
  // Text and a newline to the file only, handed over as endLine() does.
  void fileLine(std::string_view text);

  // An empty line, the banner and "Operating System: " + name, as plain lines.
  void writeRunHeader(const std::string& operatingSystem);
  // Every argument followed by a blank; when quoteModelName is set the argument after
  // "-F" is written in double quotes. Then the line end and an empty line.
  void writeCommandLine(const std::vector<std::string>& arguments, bool quoteModelName);

  // Hands every line ended so far to the system (one write when any is waiting); the start
  // of a line not yet ended waits for its end.
  void flush();

  // A write the system refused (a full disk) is reported once on standard error, as
  // "Cannot write the log file "<path>": <reason>"; that first complaint stays here (empty
  // while every write went through).
  const std::string& writeFailure() const { return writeFailure_; }
  // After handing over what is waiting: the system's reason when the last write failed, empty
  // when it went through (or nothing was written yet).
  std::string unwritableReason();

 private:
  friend class HeldLines;

  // The text waiting for its write: a stream buffer that appends to a string.
  class PendingText : public std::streambuf {
   public:
    std::string& text() { return text_; }

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;

   private:
    std::string text_;
  };

  void lineEnded();
  void opened(const std::string& path, platform::AppendOpen result);
  void handOverEndedLines();
  void handOver(std::string_view text);

  std::string path_;
  platform::PathParts pathParts_;
  platform::AppendFile file_;
  PendingText pending_;
  std::ostream stream_{&pending_};
  bool truncateOnOpen_;
  bool isOpen_ = false;
  bool holding_ = false;
  int lastLineLevel_ = LevelPlain;
  std::string writeFailure_;
  std::string lastWriteError_;
};

// One line at one level; see Logger::line. Lives for one statement.
class Logger::Line {
 public:
  Line(Logger& log, int level) : log_(log), level_(level), echo_(level == LevelEcho && log.isOpen()) {}
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  template <typename T>
  Line& operator<<(const T& value) {
    if (echo_) std::cout << value;
    log_ << value;
    return *this;
  }
  Line& operator<<(std::ostream& (*manipulator)(std::ostream&));
  Line& operator<<(std::ios_base& (*manipulator)(std::ios_base&));

 private:
  Logger& log_;
  const int level_;
  const bool echo_;
};

// While it lives, the lines ended in the log gather in its buffer instead of being handed to
// the system one by one; Logger::flush hands them over at the moments the owner
// chooses, and the end of the hold hands over the rest.
class HeldLines {
 public:
  explicit HeldLines(Logger& log);
  ~HeldLines();
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;

 private:
  Logger& log_;
  const bool wasHolding_;
};

}  // namespace zentup
