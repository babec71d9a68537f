/*
 * Scrubs a field traffic log by splitting it into lines and parsing each stamped "Read(" or
 * "Wrote(" line into a dump line with a head and bytes. The dump lines are grouped into exchanges:
 * each write on its own, and the reads that follow one another joined into one answer. A Scrubber
 * first collects values (model and serial fields, a version reply's model, USB ids in text lines)
 * into one shared list of replacements. It then rewrites them in place in the exchanges' bytes and
 * in the other lines' text. Exchanges point into the lines vector, so that vector must not grow
 * once exchangesOf has run. Check bytes that were right before an edit are recomputed after it.
 */
#include "vscanner/field_log_scrub.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <regex>

#include "vscanner/hex_text.h"
#include "vscanner/link_frames.h"

namespace zentup::vscanner {
namespace {

// The text from this index on follows the stamp; isStamped checks the separators at indexes 2, 5
// and 8 and the blank at 12.
constexpr std::size_t kStampSize = 13;  // "HH:MM:SS:mmm "
// A dump head may carry this marker after its "):"; it is skipped so that its letters are not read
// as hex digits.
constexpr char kTruncated[] = "Truncated...";
// Shorter field values and version models are not taken as values to replace.
constexpr std::size_t kMinimumValueSize = 4;
// A USB-OEM answer report: a 5-byte header, the count of answer bytes at index 3.
constexpr std::size_t kHidHeaderSize = 5;
// Example: a report whose byte at this index is 0x0A has meaningful bytes at indexes 5 to 14.
constexpr std::size_t kHidCountAt = 3;
// A ServicePort version reply: its lead, length and command, then the model number.
const Bytes kVersionReplyStart{0x82, 0x00, 0x00, 0x00, 0x3A, 0x01, 0x1B};
// Together with the start bytes, a version reply needs at least 27 bytes.
constexpr std::size_t kVersionModelSize = 20;

// One line of the log; a dump line keeps its head ("12:00:00:000 Read(3):") and its bytes.
struct LogLine {
  // The line without its trailing carriage return, which carriageReturn puts back on output.
  std::string text;
  bool carriageReturn = false;
  // True only when the line is stamped, names Read or Wrote, and all bytes after its "):" parse as
  // hex.
  bool dump = false;
  bool write = false;
  // Everything up to the bytes, including the "):" and any "Truncated..." marker; output rebuilds
  // a dump line from this and bytes.
  std::string head;
  // Edited in place through Exchange pointers during scrubbing.
  Bytes bytes;
};

// The text must be longer than the stamp, so a bare stamp is not stamped.
bool isStamped(const std::string& text) {
  return text.size() > kStampSize && text[2] == ':' && text[5] == ':' && text[8] == ':' && text[12] == ' ';
}

// Any check that fails returns a plain line with its text kept. Example: "12:00:00:000 Read(3): 02
// 4D 03" gives head "12:00:00:000 Read(3):" and bytes 02 4D 03; an empty tail gives a dump with no
// bytes.
LogLine lineOf(std::string text) {
  LogLine line;
  if (!text.empty() && text.back() == '\r') {
    text.pop_back();
    line.carriageReturn = true;
  }
  line.text = text;
  if (!isStamped(text)) return line;
  const std::string rest = text.substr(kStampSize);
  const bool write = rest.rfind("Wrote(", 0) == 0;
  if (!write && rest.rfind("Read(", 0) != 0) return line;
  // The first "):" after the stamp ends the head.
  std::size_t end = text.find("):", kStampSize);
  if (end == std::string::npos) return line;
  end += 2;
  if (text.compare(end, sizeof kTruncated - 1, kTruncated) == 0) end += sizeof kTruncated - 1;
  const auto bytes = bytesFromHex(text.substr(end));
  if (!bytes) return line;
  line.dump = true;
  line.write = write;
  line.head = text.substr(0, end);
  line.bytes = *bytes;
  return line;
}

// Bytes are written back as " XX" each, so a dump line always comes out upper-case with single
// blanks, whatever spacing it had.
std::string textOf(const LogLine& line) {
  std::string text = line.dump ? line.head : line.text;
  if (line.dump) {
    for (std::uint8_t byte : line.bytes) text += " " + hexFromBytes(Bytes{byte});
  }
  return line.carriageReturn ? text + "\r" : text;
}

// A write or an answer: the dump lines it spans, and where its meaningful bytes lie in them
// (all of them, but a USB-OEM answer's report headers and padding).
struct Exchange {
  // Pointers into the vector that scrubFieldLog owns; places lists each meaningful byte as its
  // line and index, in log order.
  std::vector<LogLine*> lines;
  std::vector<std::pair<LogLine*, std::size_t>> places;

  Bytes content() const {
    Bytes bytes;
    for (const auto& [line, at] : places) bytes.push_back(line->bytes[at]);
    return bytes;
  }
  // Every byte of every line, HID headers and padding included; check values are computed over
  // this.
  Bytes raw() const {
    Bytes bytes;
    for (const LogLine* line : lines) bytes.insert(bytes.end(), line->bytes.begin(), line->bytes.end());
    return bytes;
  }
  // Takes bytes in the order of places; replacements keep their length, so the count matches
  // content().
  void setContent(const Bytes& bytes) {
    for (std::size_t i = 0; i < places.size(); ++i) places[i].first->bytes[places[i].second] = bytes[i];
  }
  // The check byte of a frame or packet is the last byte of its last line.
  void setLastRaw(std::uint8_t byte) {
    if (!lines.empty() && !lines.back()->bytes.empty()) lines.back()->bytes.back() = byte;
  }
};

// For a HID answer of at least five bytes, the header is skipped and the count byte limits the
// range, capped at the line's size.
void addPlaces(Exchange& exchange, LogLine& line, bool hidAnswer) {
  std::size_t from = 0;
  std::size_t to = line.bytes.size();
  if (hidAnswer && line.bytes.size() >= kHidHeaderSize) {
    from = kHidHeaderSize;
    to = std::min(to, from + line.bytes[kHidCountAt]);
  }
  exchange.lines.push_back(&line);
  for (std::size_t at = from; at < to; ++at) exchange.places.emplace_back(&line, at);
}

// The writes and answers of the log, in order: each write, and the reads after it joined.
std::vector<Exchange> exchangesOf(std::vector<LogLine>& lines, LinkKind kind) {
  std::vector<Exchange> exchanges;
  bool inAnswer = false;
  for (LogLine& line : lines) {
    if (!line.dump) continue;
    if (line.write || !inAnswer) exchanges.emplace_back();
    // Only reads on a USB-OEM link have report headers to skip.
    addPlaces(exchanges.back(), line, !line.write && kind == LinkKind::UsbOem);
    inAnswer = !line.write;
  }
  return exchanges;
}

// Letters, digits, '-' and '.' may form a field value.
bool isValueByte(std::uint8_t byte) { return std::isalnum(byte) != 0 || byte == '-' || byte == '.'; }

// The text of IHS field `letter` wherever a field starts with it (after 01 or 02) and ends
// at 03 or 04.
std::vector<std::string> fieldValues(const Bytes& bytes, char letter) {
  std::vector<std::string> values;
  // Leaves room for the letter and at least one byte after it.
  for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
    if ((bytes[i] != 0x01 && bytes[i] != 0x02) || bytes[i + 1] != static_cast<std::uint8_t>(letter)) continue;
    std::size_t end = i + 2;
    while (end < bytes.size() && isValueByte(bytes[end])) ++end;
    if (end < bytes.size() && (bytes[end] == 0x03 || bytes[end] == 0x04) && end - i - 2 >= kMinimumValueSize) {
      values.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i + 2), bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  return values;
}

// The content must begin with the reply's start bytes and hold 20 more. Trailing blanks and NULs
// are trimmed, and a model that ends up shorter than four characters is not taken.
std::optional<std::string> versionReplyModel(const Bytes& bytes) {
  const std::size_t start = kVersionReplyStart.size();
  if (bytes.size() < start + kVersionModelSize || !std::equal(kVersionReplyStart.begin(), kVersionReplyStart.end(), bytes.begin())) {
    return std::nullopt;
  }
  std::string model(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                    bytes.begin() + static_cast<std::ptrdiff_t>(start + kVersionModelSize));
  while (!model.empty() && (model.back() == ' ' || model.back() == '\0')) model.pop_back();
  if (model.size() < kMinimumValueSize) return std::nullopt;
  return model;
}

// Same length; from `kept` on, digits become those of `number` (right-aligned), letters Z.
std::string invented(const std::string& value, std::size_t kept, unsigned number) {
  std::string result = value;
  std::string digits = std::to_string(number);
  for (std::size_t i = result.size(); i-- > std::min(kept, result.size());) {
    const unsigned char c = static_cast<unsigned char>(result[i]);
    if (std::isdigit(c)) {
      result[i] = digits.empty() ? '0' : digits.back();
      if (!digits.empty()) digits.pop_back();
    } else if (std::isalpha(c)) {
      result[i] = std::isupper(c) ? 'Z' : 'z';
    }
  }
  return result;
}

// replaced_ holds found values paired with same-length replacements, in the order they were found;
// findValues must run before scrub.
class Scrubber {
 public:
  explicit Scrubber(const ScrubSettings& settings) : settings_(settings) {}

  // Models keep settings_.keptModelPrefix characters and serials keep none. USB ids are taken only
  // from lines that are not dumps.
  void findValues(const std::vector<Exchange>& exchanges, const std::vector<LogLine>& lines) {
    for (const Exchange& exchange : exchanges) {
      const Bytes content = exchange.content();
      for (const std::string& model : fieldValues(content, 'M')) add(model, settings_.keptModelPrefix);
      if (const auto model = versionReplyModel(content)) add(*model, settings_.keptModelPrefix);
      for (const std::string& serial : fieldValues(content, 'S')) add(serial, 0);
    }
    // "vid" or "pid" in any case, then '_' or ':', then four hex digits; group 1 is the kind,
    // group 2 the id as written.
    static const std::regex usbId(R"((vid|pid)[_:]([0-9A-Fa-f]{4}))", std::regex::icase);
    for (const LogLine& line : lines) {
      if (line.dump) continue;
      for (auto it = std::sregex_iterator(line.text.begin(), line.text.end(), usbId); it != std::sregex_iterator(); ++it) {
        addUsbId((*it)[1].str(), (*it)[2].str());
      }
    }
  }

  // Dump lines are changed through the exchanges' pointers, and their text is rebuilt from bytes
  // on output.
  void scrub(std::vector<Exchange>& exchanges, std::vector<LogLine>& lines) const {
    for (Exchange& exchange : exchanges) scrubExchange(exchange);
    for (LogLine& line : lines) {
      if (!line.dump) line.text = replacedText(line.text);
    }
  }

  const std::vector<std::pair<std::string, std::string>>& replaced() const { return replaced_; }

 private:
  // The running number advances only for a new value, so the first value gets 1.
  void add(const std::string& value, std::size_t kept) {
    if (known(value)) return;
    replaced_.emplace_back(value, invented(value, kept, ++numbered_));
  }

  // The id is kept as written, so ids that differ only in letter case are separate entries.
  // Product ids get "7F9" and the low hex digit of a counter: "7F90", then "7F91", and so on.
  void addUsbId(const std::string& kind, const std::string& id) {
    if (known(id)) return;
    const bool vendor = std::tolower(static_cast<unsigned char>(kind[0])) == 'v';
    const std::string replacement = vendor ? "5E7A" : "7F9" + hexFromBytes(Bytes{static_cast<std::uint8_t>(products_++ & 0x0F)}).substr(1);
    replaced_.emplace_back(id, replacement);
  }

  bool known(const std::string& value) const {
    return std::any_of(replaced_.begin(), replaced_.end(), [&](const auto& pair) { return pair.first == value; });
  }

  // The raw bytes are taken before editing so that keepCheckValues can tell whether each check was
  // right. Content joins the lines, so a value split across two read pieces is still found.
  void scrubExchange(Exchange& exchange) const {
    const Bytes before = exchange.raw();
    Bytes content = exchange.content();
    bool changed = false;
    // The call comes before "||" so that every replacement runs even after one has matched.
    for (const auto& [from, to] : replaced_) changed = replaceAll(content, from, to) || changed;
    if (!changed) return;
    exchange.setContent(content);
    keepCheckValues(exchange, before);
  }

  // The replacement has the same length as the found value, so it is copied over it, and the
  // search resumes after the copied span.
  static bool replaceAll(Bytes& bytes, const std::string& from, const std::string& to) {
    bool changed = false;
    for (auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end()); at != bytes.end();
         at = std::search(at + static_cast<std::ptrdiff_t>(from.size()), bytes.end(), from.begin(), from.end())) {
      std::copy(to.begin(), to.end(), at);
      changed = true;
    }
    return changed;
  }

  // The search resumes after the inserted text, so a replacement is not scanned again.
  std::string replacedText(std::string text) const {
    for (const auto& [from, to] : replaced_) {
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
      }
    }
    return text;
  }

  // A check byte that was right before the change is made right again.
  void keepCheckValues(Exchange& exchange, const Bytes& before) const {
    const Bytes after = exchange.raw();
    // Only on single-cable links with a block check set, and only when the raw bytes form a
    // prefix-to-suffix frame whose last byte matched.
    if (isSingleCableLink(settings_.kind) && settings_.serial.blockCheck && hasRightBlockCheck(before)) {
      exchange.setLastRaw(blockCheckBefore(after));
    }
    // The whole packet's checksum is zero exactly when its last byte was right; the new byte is
    // computed over the edited packet without it.
    if (isServicePortPacket(before) && servicePortChecksum(before) == 0) {
      Bytes withoutSum(after.begin(), after.end() - 1);
      exchange.setLastRaw(servicePortChecksum(withoutSum));
    }
  }

  // At least three bytes: prefix, suffix and check byte.
  bool hasRightBlockCheck(const Bytes& frame) const {
    return frame.size() >= 3 && frame.front() == settings_.serial.prefix &&
           frame[frame.size() - 2] == settings_.serial.suffix && frame.back() == blockCheckBefore(frame);
  }

  // The block check of a frame whose last byte is its check byte.
  static std::uint8_t blockCheckBefore(const Bytes& frame) {
    const Bytes checked(frame.begin(), frame.end() - 1);
    return blockCheckOf(checked, 1);
  }

  // The lead byte must be a request or reply lead, and the length field plus the header must equal
  // the packet's size.
  static bool isServicePortPacket(const Bytes& bytes) {
    if (bytes.size() <= kServicePortHeaderSize) return false;
    if (bytes[0] != kServicePortRequestLead && bytes[0] != kServicePortReplyLead) return false;
    return servicePortLength(ByteView(bytes)) + kServicePortHeaderSize == bytes.size();
  }

  const ScrubSettings settings_;
  std::vector<std::pair<std::string, std::string>> replaced_;
  unsigned numbered_ = 0;
  unsigned products_ = 0;
};

// Splits only at '\n'; a carriage return stays on its line for lineOf. Example: "a\nb\n" gives
// "a", "b" and "", so the output keeps its final line feed.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  lines.push_back(text.substr(start));  // after the last line end: usually empty
  return lines;
}

}  // namespace

// Every line is parsed before exchangesOf takes pointers into the vector, and values are found
// before any are replaced.
ScrubbedLog scrubFieldLog(const std::string& text, const ScrubSettings& settings) {
  std::vector<LogLine> lines;
  for (std::string& each : splitLines(text)) lines.push_back(lineOf(std::move(each)));
  std::vector<Exchange> exchanges = exchangesOf(lines, settings.kind);
  Scrubber scrubber(settings);
  scrubber.findValues(exchanges, lines);
  scrubber.scrub(exchanges, lines);
  ScrubbedLog scrubbed;
  // Lines are joined with '\n' between them, which keeps the line count and any final line feed.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    scrubbed.text += textOf(lines[i]);
    if (i + 1 < lines.size()) scrubbed.text += '\n';
  }
  scrubbed.replaced = scrubber.replaced();
  return scrubbed;
}

}  // namespace zentup::vscanner
