/*
 * Implements Logger. Streamed text gathers in PendingText, a stream buffer backed by a string, and
 * each ended line is handed to the AppendFile in one write. A HeldLines hold instead keeps ended
 * lines until flush() or the end of the hold. Line mirrors level-0 insertions to standard output
 * as they arrive. A closed logger drops every insertion, and a refused write is remembered and
 * reported once rather than thrown.
 */
#include "logging/logger.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "logging/banner.h"
#include "platform/clock.h"
#include "platform/host.h"

namespace zentup {

std::string levelTag(int level) {
  switch (level) {
    case LevelEcho: return "[ echo ]";
    case LevelPlain: return "";
    case LevelError: return "[ error! ]";
    case LevelInfo: return "[ info ]";
    case LevelFunc: return "[ func ]";
    case 5: return "";
    // Any level without a case, a negative one too, gets a blank tag eight characters wide, like
    // the echo, info and func tags.
    default: return "[      ]";
  }
}

std::string timeStamp() {
  const platform::LocalTime t = platform::localTimeNow();
  char text[32];
  // Each field is zero-padded: 9:05:03 and 7 ms become "09:05:03:007 ", thirteen characters
  // including the trailing blank.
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

namespace {
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
}  // namespace

Logger::Logger(bool truncateOnOpen) : truncateOnOpen_(truncateOnOpen) {}

Logger::~Logger() { close(); }

bool Logger::open(const std::string& path) {
  // close() first hands over whatever the previous file was still waiting for, so its pending text
  // never lands in the new file.
  close();
  platform::AppendOpen result = platform::AppendOpen::Failed;
  // An empty path is never tried: result stays Failed, so opened() prints the complaint and the
  // logger stays closed.
  if (!path.empty()) {
    result = truncateOnOpen_ ? file_.openEmptied(path, kByteOrderMark) : file_.open(path, kByteOrderMark);
  }
  opened(path, result);
  return isOpen_;
}

platform::AppendOpen Logger::createNew(const std::string& path) {
  close();
  const platform::AppendOpen result =
      path.empty() ? platform::AppendOpen::Failed : file_.createNew(path, kByteOrderMark);
  opened(path, result);
  return result;
}

void Logger::opened(const std::string& path, platform::AppendOpen result) {
  path_ = path;
  pathParts_ = platform::splitPath(path);
  // Only Opened counts as open. Taken from createNew also leaves the logger closed, but without
  // the complaint, which only Failed prints.
  isOpen_ = result == platform::AppendOpen::Opened;
  if (result != platform::AppendOpen::Failed) return;
  std::cerr << "Cannot open the log file \"" << path << "\". Do you have folder permissions?" << std::endl;
}

void Logger::close() {
  // An unended tail is written as a partial line here; without this, text streamed after the last
  // endLine would be lost by the clear below.
  if (isOpen_ && !pending_.text().empty()) handOver(pending_.text());
  pending_.text().clear();
  file_.close();
  isOpen_ = false;
}

Logger& Logger::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
  if (isOpen_) manipulator(stream_);
  return *this;
}

Logger& Logger::operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
  if (isOpen_) manipulator(stream_);
  return *this;
}

void Logger::endLine() {
  if (!isOpen_) return;
  stream_ << '\n';
  lineEnded();
}

void Logger::lineEnded() {
  // Under a hold, ended lines stay in the buffer until flush() or the HeldLines destructor hands
  // them over.
  if (!holding_) handOverEndedLines();
}

void Logger::flush() {
  if (isOpen_) handOverEndedLines();
}

// One write for every line ended so far; the start of an unended line stays (erasing from
// the front keeps the capacity).
void Logger::handOverEndedLines() {
  std::string& text = pending_.text();
  // For pending "a\nb\nc", lastEnd is 3: "a\nb\n" is written and "c" waits for its own end.
  const std::size_t lastEnd = text.rfind('\n');
  if (lastEnd == std::string::npos) return;
  handOver(std::string_view(text).substr(0, lastEnd + 1));
  text.erase(0, lastEnd + 1);
}

void Logger::handOver(std::string_view text) {
  // A success clears lastWriteError_, so unwritableReason reflects only the most recent write.
  if (file_.write(text)) {
    lastWriteError_.clear();
    return;
  }
  lastWriteError_ = platform::lastSystemErrorText();
  // Only the first failure is printed and kept; later failures update lastWriteError_ without
  // another message.
  if (!writeFailure_.empty()) return;
  writeFailure_ = "Cannot write the log file \"" + path_ + "\": " + lastWriteError_;
  std::cerr << writeFailure_ << std::endl;
}

std::string Logger::unwritableReason() {
  // Flushing first makes the answer cover the ended lines still waiting in the buffer.
  flush();
  return lastWriteError_;
}

Logger::PendingText::int_type Logger::PendingText::overflow(int_type c) {
  // The buffer has no put area, so single characters arrive here. Eof is not a character and is
  // not stored, and not_eof reports success to the stream.
  if (!traits_type::eq_int_type(c, traits_type::eof())) text_.push_back(traits_type::to_char_type(c));
  return traits_type::not_eof(c);
}

std::streamsize Logger::PendingText::xsputn(const char* data, std::streamsize count) {
  // Reporting the full count keeps the stream from setting badbit.
  text_.append(data, static_cast<std::size_t>(count));
  return count;
}

Logger::Line Logger::line(int level) { return Line(*this, level); }

std::string linePrefix(int level) { return timeStamp() + levelTag(level) + " "; }

void Logger::info(const std::string& message) {
  // The level is recorded even while closed, so lastLineLevel follows the calls, not the file.
  lastLineLevel_ = LevelInfo;
  if (!isOpen_) return;
  stream_ << linePrefix(LevelInfo) << message << '\n';
  lineEnded();
}

void Logger::error(const std::string& message) {
  lastLineLevel_ = LevelError;
  if (!isOpen_) return;
  stream_ << linePrefix(LevelError) << message << '\n';
  lineEnded();
}

Logger::Line::~Line() {
  // An echo line counts as plain. Its end reaches standard output here, and std::endl flushes it
  // there.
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

// The previous hold state is saved so nested holds restore it; only the outermost hold's end
// flushes.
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
    // 64 bytes per piece fill the 192-character buffer, so a 100-byte dump is written as 64 bytes
    // and then 36.
    const std::size_t piece = std::min<std::size_t>(count - done, sizeof text / 3);
    for (std::size_t i = 0; i < piece; ++i) {
      const std::uint8_t byte = data[done + i];
      text[3 * i] = ' ';
      text[3 * i + 1] = digits[byte >> 4];
      text[3 * i + 2] = digits[byte & 0x0F];
    }
    stream_.write(text, static_cast<std::streamsize>(3 * piece));
    done += piece;
  }
  // Leaves the stream in decimal for whatever is streamed next.
  stream_ << std::dec;
}

void Logger::writeToFile(std::string_view text) {
  if (isOpen_) stream_ << text;
}

void Logger::fileLine(std::string_view text) {
  if (!isOpen_) return;
  stream_ << text << '\n';
  lineEnded();
}

void Logger::writeRunHeader(const std::string& operatingSystem) {
  lastLineLevel_ = LevelPlain;
  // This leading empty line, the banner and the Operating System line form the run header that
  // mayTakeAsLog looks for.
  endLine();
  *this << bannerText();
  endLine();
  *this << "Operating System: " << operatingSystem;
  endLine();
}

void Logger::writeCommandLine(const std::vector<std::string>& arguments, bool quoteModelName) {
  lastLineLevel_ = LevelPlain;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The arguments -F, My Model are written as -F "My Model" . A trailing -F with nothing after
    // it is written plainly.
    if (arguments[i] == "-F" && quoteModelName && i + 1 < arguments.size()) {
      *this << arguments[i] << ' ' << '"' << arguments[i + 1] << '"' << ' ';
      ++i;
      continue;
    }
    *this << arguments[i] << ' ';
  }
  // Two ends: the command line's own, then an empty line.
  endLine();
  endLine();
}

}  // namespace zentup
