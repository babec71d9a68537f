#include "vscanner/field_log.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "vscanner/hex_text.h"

namespace zentup::vscanner {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kDay{24 * 60 * 60 * 1000};
constexpr char kTruncated[] = "Truncated...";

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

class LogReader {
 public:
  explicit LogReader(FieldLog& log) : log_(log) {}

  std::string line(std::string text, std::size_t number) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (number == 1 && startsWith(text, "\xEF\xBB\xBF")) text.erase(0, 3);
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
  std::string write(const std::string& text, const std::string& rest, milliseconds stamp, std::size_t number) {
    const auto dump = dumpOf(rest, "Wrote(");
    if (!dump) return "line " + std::to_string(number) + ": unreadable write: " + text;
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
    if (!dump) return "line " + std::to_string(number) + ": unreadable read: " + rest;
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
};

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
  LogReader reader(log);
  std::istringstream in(text);
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (std::string error = reader.line(line, number); !error.empty()) return error;
  }
  return "";
}

std::string readFieldLogFile(const std::string& path, FieldLog& log) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read the traffic log " + path;
  std::ostringstream text;
  text << in.rdbuf();
  return parseFieldLog(text.str(), log);
}

}  // namespace zentup::vscanner
