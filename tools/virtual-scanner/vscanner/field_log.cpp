#include "vscanner/field_log.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "vscanner/hex_text.h"

namespace zentup::vscanner {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kDay{24 * 60 * 60 * 1000};
constexpr char kTruncated[] = "Truncated...";
// The run header's lines after its empty first one (logging/logger.cpp, writeRunHeader).
constexpr char kBannerLead[] = "zentup version ";
constexpr char kOperatingSystemLead[] = "Operating System: ";
// How much of a log line an error message quotes.
constexpr std::size_t kQuotedLine = 96;

// "HH:MM:SS:mmm " at the start of a line, as milliseconds of the day.
std::optional<milliseconds> stampOf(const std::string& line) {
  if (line.size() < 13 || line[2] != ':' || line[5] != ':' || line[8] != ':' || line[12] != ' ') return std::nullopt;
  for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 9u, 10u, 11u}) {
    if (line[i] < '0' || line[i] > '9') return std::nullopt;
  }
  const auto number = [&](std::size_t at, std::size_t digits) {
    return std::stol(line.substr(at, digits));
  };
  const long total = ((number(0, 2) * 60 + number(3, 2)) * 60 + number(6, 2)) * 1000 + number(9, 3);
  return milliseconds(total);
}

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// "LABEL(N):[Truncated...] XX XX ..." after the time stamp.
struct Dump {
  std::size_t count = 0;
  Bytes bytes;
};

std::optional<Dump> dumpOf(const std::string& rest, const std::string& label) {
  const std::size_t close = rest.find("):", label.size());
  if (close == std::string::npos) return std::nullopt;
  const auto count = numberFromText(rest.substr(label.size(), close - label.size()), 1ul << 30);
  if (!count) return std::nullopt;
  std::string hex = rest.substr(close + 2);
  if (startsWith(hex, kTruncated)) hex.erase(0, sizeof kTruncated - 1);
  const auto bytes = bytesFromHex(hex);
  if (!bytes) return std::nullopt;
  return Dump{*count, *bytes};
}

// "Dropped N stale bytes".
std::optional<std::size_t> droppedCountOf(const std::string& rest) {
  static const std::string start = "Dropped ";
  static const std::string end = " stale bytes";
  if (!startsWith(rest, start) || rest.size() <= start.size() + end.size()) return std::nullopt;
  if (rest.compare(rest.size() - end.size(), end.size(), end) != 0) return std::nullopt;
  const auto count = numberFromText(rest.substr(start.size(), rest.size() - start.size() - end.size()), 1ul << 30);
  if (!count) return std::nullopt;
  return static_cast<std::size_t>(*count);
}

bool opensAnEndpoint(const std::string& line) {
  return line.find("Opening Flash Endpoint") != std::string::npos ||
         line.find("Waiting for the device to come back online.") != std::string::npos;
}

// The lines of a stream, each taken whole only when it holds at most `longest` bytes before
// its line feed: reading stops at a longer one, so that no more of it than the bound and
// one buffer is ever read.
class BoundedLines {
 public:
  enum class Next { Line, End, Overlong, Failed };

  BoundedLines(std::istream& in, std::size_t longest) : in_(in), longest_(longest), buffer_(64 * 1024) {}

  Next next(std::string& line) {
    line.clear();
    bool begun = false;
    for (;;) {
      if (at_ == filled_ && !refill()) {
        if (in_.bad()) return Next::Failed;
        return begun ? Next::Line : Next::End;  // the last line may lack its line feed
      }
      begun = true;
      const char* start = buffer_.data() + at_;
      const std::size_t available = filled_ - at_;
      const char* feed = static_cast<const char*>(std::memchr(start, '\n', available));
      const std::size_t length = feed != nullptr ? static_cast<std::size_t>(feed - start) : available;
      if (line.size() + length > longest_) return Next::Overlong;
      line.append(start, length);
      at_ += length;
      if (feed != nullptr) {
        ++at_;
        return Next::Line;
      }
    }
  }

 private:
  bool refill() {
    in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    filled_ = static_cast<std::size_t>(in_.gcount());
    at_ = 0;
    return filled_ > 0;
  }

  std::istream& in_;
  const std::size_t longest_;
  std::vector<char> buffer_;
  std::size_t filled_ = 0;
  std::size_t at_ = 0;
};

class LogReader {
 public:
  explicit LogReader(FieldLog& log) : log_(log) {}

  // Whether the lines so far may still be, or are, the run header.
  bool runHeaderSoFar() const { return headerSoFar_; }

  std::string line(std::string text, std::size_t number) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (number == 1 && startsWith(text, "\xEF\xBB\xBF")) text.erase(0, 3);
    if (number <= 3) runHeader(text, number);
    if (opensAnEndpoint(text)) {
      ++opening_;
      return "";
    }
    const auto stamp = stampOf(text);
    if (!stamp) return "";
    const std::string rest = text.substr(13);
    if (startsWith(rest, "Wrote(")) return write(text, rest, *stamp, number);
    if (startsWith(rest, "Read(")) return read(rest, *stamp, number);
    if (const auto dropped = droppedCountOf(rest)) addPiece(Bytes(*dropped, 0), *stamp, true);
    return "";
  }

 private:
  // An empty line, the banner and the operating system line.
  void runHeader(const std::string& text, std::size_t number) {
    if (!headerSoFar_) return;
    if (number == 1) headerSoFar_ = text.empty();
    if (number == 2) {
      headerSoFar_ = startsWith(text, kBannerLead) && text.size() > sizeof kBannerLead - 1;
      if (headerSoFar_) banner_ = text;
    }
    if (number == 3) {
      headerSoFar_ = startsWith(text, kOperatingSystemLead);
      if (headerSoFar_) log_.banner = banner_;
    }
  }

  std::string write(const std::string& text, const std::string& rest, milliseconds stamp, std::size_t number) {
    const auto dump = dumpOf(rest, "Wrote(");
    if (!dump) return "line " + std::to_string(number) + ": unreadable write: " + quotedText(text, kQuotedLine);
    LoggedWrite write;
    write.lineNumber = number;
    write.line = text;
    write.opening = opening_;
    write.count = dump->count;
    write.shown = dump->bytes;
    log_.writes.push_back(std::move(write));
    last_ = stamp;
    return "";
  }

  std::string read(const std::string& rest, milliseconds stamp, std::size_t number) {
    const auto dump = dumpOf(rest, "Read(");
    if (!dump) return "line " + std::to_string(number) + ": unreadable read: " + quotedText(rest, kQuotedLine);
    addPiece(dump->bytes, stamp, false);
    return "";
  }

  // Pieces before the first write answer nothing the replay could wait for: passed over.
  void addPiece(Bytes bytes, milliseconds stamp, bool stale) {
    if (log_.writes.empty()) return;
    milliseconds gap = stamp - last_;
    if (gap < milliseconds(0)) gap += kDay;  // the run went past midnight
    last_ = stamp;
    log_.writes.back().answer.push_back(LoggedPiece{std::move(bytes), gap, stale});
  }

  FieldLog& log_;
  int opening_ = 0;
  milliseconds last_{0};
  bool headerSoFar_ = true;
  std::string banner_;
};

// What the text must be: any part of a log, or a traffic log from its run header on.
enum class Requirement { AnyText, TrafficLog };

std::string overlongLine(std::size_t number) {
  return "line " + std::to_string(number) + " is longer than " + std::to_string(kLongestFieldLogLine) +
         " bytes, more than any line of a traffic log";
}

// Reads the lines of `in` into `log`. For a traffic log, the first lines must be the run
// header, and the reading stops at the first that is not; `lines` counts the lines read.
std::string readLines(std::istream& in, FieldLog& log, Requirement requirement, std::size_t& lines) {
  LogReader reader(log);
  BoundedLines source(in, kLongestFieldLogLine);
  std::string line;
  for (lines = 0;;) {
    const BoundedLines::Next next = source.next(line);
    if (next == BoundedLines::Next::End) return "";
    if (next == BoundedLines::Next::Failed) return "reading failed after line " + std::to_string(lines);
    if (next == BoundedLines::Next::Overlong) return overlongLine(lines + 1);
    ++lines;
    if (std::string error = reader.line(line, lines); !error.empty()) return error;
    if (requirement == Requirement::TrafficLog && !reader.runHeaderSoFar()) return "";
  }
}

// Why a path is not a file the replay may open; empty for a regular file (or a link to one).
std::string fileTypeRefusal(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  switch (status.type()) {
    case fs::file_type::regular: return "";
    case fs::file_type::not_found: return "no such file";
    case fs::file_type::directory: return "it is a folder, not a traffic log";
    case fs::file_type::fifo: return "it is a FIFO, not a traffic log file";
    case fs::file_type::character:
    case fs::file_type::block: return "it is a device, not a traffic log file";
    case fs::file_type::socket: return "it is a socket, not a traffic log file";
    default: break;
  }
  return error ? "it cannot be read: " + error.message() : "it is not a regular file";
}

}  // namespace

Bytes LoggedWrite::knownBytes(std::size_t uncounted) const {
  const std::size_t known = std::min(sentSize(uncounted), shown.size());
  return Bytes(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(known));
}

bool LoggedWrite::matches(const Bytes& bytes, std::size_t uncounted) const {
  return bytes.size() == sentSize(uncounted) && isStartOf(bytes, uncounted);
}

bool LoggedWrite::isStartOf(const Bytes& bytes, std::size_t uncounted) const {
  const std::size_t size = sentSize(uncounted);
  const std::size_t known = std::min(size, shown.size());
  return bytes.size() >= size && std::equal(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(known), bytes.begin());
}

bool LoggedWrite::mayBecome(const Bytes& bytes, std::size_t uncounted) const {
  if (bytes.size() >= sentSize(uncounted)) return false;
  const std::size_t compared = std::min(bytes.size(), shown.size());
  return std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(compared), shown.begin());
}

Bytes LoggedWrite::answerBytes() const {
  Bytes joined;
  for (const LoggedPiece& piece : answer) {
    if (!piece.stale) joined.insert(joined.end(), piece.bytes.begin(), piece.bytes.end());
  }
  return joined;
}

std::string parseFieldLog(const std::string& text, FieldLog& log) {
  std::istringstream in(text);
  return readFieldLog(in, log);
}

std::string readFieldLog(std::istream& in, FieldLog& log) {
  std::size_t lines = 0;
  return readLines(in, log, Requirement::AnyText, lines);
}

std::string readFieldLogFile(const std::string& path, FieldLog& log) {
  const std::string refused = "cannot replay " + path + ": ";
  if (const std::string refusal = fileTypeRefusal(path); !refusal.empty()) return refused + refusal;
  std::ifstream in(path, std::ios::binary);
  if (!in) return refused + "it cannot be read";
  std::size_t lines = 0;
  FieldLog read;
  if (std::string error = readLines(in, read, Requirement::TrafficLog, lines); !error.empty()) return refused + error;
  if (lines == 0) return refused + "it is empty";
  if (read.banner.empty()) {
    return refused +
           "it is not a zentup traffic log, which begins with a run header: an empty line, \"zentup version "
           "...\" and \"Operating System: ...\"";
  }
  if (read.writes.empty()) return refused + "it holds no write of zentup to replay";
  log = std::move(read);
  return "";
}

}  // namespace zentup::vscanner
