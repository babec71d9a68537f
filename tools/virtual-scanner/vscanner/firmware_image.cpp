/*
 * Checks firmware records and images and reads the identity they carry. An image is cut into
 * lines, and each line that counts as a record goes to an ImageChecker, which stops at the first
 * damaged one. The checker then calls finish once to settle soundness. For a ".DAT" image, the
 * first line's 8-byte prefix and every line's 4-byte header are removed before the S-record check.
 * Identity comes from the first S0 record whose data, read as text, holds "REV=" or "APID=".
 */
#include "vscanner/firmware_image.h"

#include <optional>

namespace zentup::vscanner {
namespace {

// Uses the first occurrence of the marker. Example: "X REV=1.2 APID=7" gives "1.2" for "REV="; a
// missing marker gives "".
std::string valueAfter(std::string_view text, std::string_view marker) {
  const std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return "";
  std::string value;
  for (std::size_t i = at + marker.size(); i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= ' ' || c >= 0x7F) break;
    value.push_back(static_cast<char>(c));
  }
  return value;
}

// Example: a 24-byte record whose first byte is 0x14 fits. A record whose first three bytes are
// zero fits at any length of four or more.
bool headerFits(std::string_view record) {
  if (record.size() < kDatHeaderSize) return false;
  const auto count = static_cast<unsigned char>(record[0]);
  const bool zeroHeader = record[0] == 0 && record[1] == 0 && record[2] == 0;
  return count + kDatHeaderSize == record.size() || zeroHeader;
}

std::string_view recordTextOf(std::string_view record, bool withHeader) {
  if (!withHeader) return record;
  return record.size() < kDatHeaderSize ? std::string_view() : record.substr(kDatHeaderSize);
}

// The lines of `image`, each with its line feed (the last one may lack it).
std::vector<std::string_view> linesOf(std::string_view image) {
  std::vector<std::string_view> lines;
  while (!image.empty()) {
    const std::size_t end = image.find('\n');
    const std::size_t size = end == std::string_view::npos ? image.size() : end + 1;
    lines.push_back(image.substr(0, size));
    image.remove_prefix(size);
  }
  return lines;
}

// Valid has no problem, so it gives "".
const char* problemOf(RecordCheck check) {
  switch (check) {
    case RecordCheck::NotARecord: return "not an S-record";
    case RecordCheck::BadCount: return "wrong byte count";
    case RecordCheck::BadChecksum: return "wrong checksum";
    case RecordCheck::Valid: break;
  }
  return "";
}

// Checks the records of an image one after the other.
class ImageChecker {
 public:
  // Takes one S-record line; false when it is damaged (the image is then not sound).
  bool add(std::string_view line, std::size_t lineNumber) {
    const RecordCheck check = checkSRecord(line);
    if (check != RecordCheck::Valid) {
      result_.problem = "line " + std::to_string(lineNumber) + ": " + problemOf(check);
      return false;
    }
    ++result_.records;
    ended_ = isTerminationType(sRecordType(line));
    if (sRecordType(line) == '0' && result_.identity.empty()) {
      result_.identity = identityFromText(textOf(*sRecordData(line)));
    }
    return true;
  }

  // A problem already set is kept; sound only when there is none.
  ImageCheck finish() {
    if (result_.problem.empty() && !ended_) result_.problem = "no termination record at the end";
    result_.sound = result_.problem.empty();
    return result_;
  }

  // Sets the problem, so finish reports the image unsound and skips the termination check.
  void fail(const std::string& problem) { result_.problem = problem; }

 private:
  ImageCheck result_;
  bool ended_ = false;
};

}  // namespace

// Only the revision and the application id are read from text; the configuration id is left empty.
FirmwareIdentity identityFromText(std::string_view text) {
  return FirmwareIdentity{valueAfter(text, "REV="), valueAfter(text, "APID="), ""};
}

FirmwareIdentity mergedIdentity(const FirmwareIdentity& preferred, const FirmwareIdentity& fallback) {
  const auto pick = [](const std::string& first, const std::string& second) { return first.empty() ? second : first; };
  return FirmwareIdentity{pick(preferred.firmwareRevision, fallback.firmwareRevision),
                          pick(preferred.applicationId, fallback.applicationId),
                          pick(preferred.configurationId, fallback.configurationId)};
}

// A header whose count does not fit is reported as a wrong count before the S-record itself is
// checked.
RecordCheck checkRecord(const Bytes& record, bool withHeader) {
  if (withHeader && !headerFits(textOf(record))) return RecordCheck::BadCount;
  return checkSRecord(sRecordText(record, withHeader));
}

std::string_view sRecordText(const Bytes& record, bool withHeader) { return recordTextOf(textOf(record), withHeader); }

FirmwareIdentity identityOfRecords(const std::vector<Bytes>& records, bool withHeader) {
  for (const Bytes& record : records) {
    const std::string_view text = sRecordText(record, withHeader);
    if (sRecordType(text) != '0') continue;
    const std::optional<Bytes> data = sRecordData(text);
    const FirmwareIdentity identity = data ? identityFromText(textOf(*data)) : FirmwareIdentity{};
    if (!identity.empty()) return identity;
  }
  return {};
}

// Lines that are not records are skipped but still counted, so problems name the line's place in
// the file.
ImageCheck checkSRecordImage(std::string_view image) {
  ImageChecker checker;
  std::size_t number = 0;
  for (std::string_view line : linesOf(image)) {
    ++number;
    if (!looksLikeSRecord(line)) continue;
    if (!checker.add(line, number)) break;
  }
  return checker.finish();
}

// The first line must hold the prefix, and each line must fit its header. Any failure stops the
// check.
ImageCheck checkDatImage(std::string_view image) {
  ImageChecker checker;
  std::size_t number = 0;
  for (std::string_view line : linesOf(image)) {
    if (++number == 1) {
      if (line.size() < kDatPrefixSize) {
        checker.fail("line 1: no room for the product id prefix");
        break;
      }
      line.remove_prefix(kDatPrefixSize);
    }
    if (!headerFits(line)) {
      checker.fail("line " + std::to_string(number) + ": the header's count does not fit");
      break;
    }
    if (!checker.add(recordTextOf(line, true), number)) break;
  }
  return checker.finish();
}

}  // namespace zentup::vscanner
