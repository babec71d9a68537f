/*
 * Splits the bytes received on a link into requests, with one framer object per link. feed appends
 * new bytes to a buffer and asks the kind's nextRequestSize how long the request at the front is.
 * Each nonzero answer cuts off one request, and zero stops the loop, leaving the rest buffered for
 * the next feed. The four framers differ only in that size rule, and makeRequestFramer picks one
 * from the link kind.
 */
#include "vscanner/request_framer.h"

#include <algorithm>

#include "vscanner/link_frames.h"

namespace zentup::vscanner {
namespace {

constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kAttachedLead = 0x50;
constexpr std::uint8_t kAttachedMarker = 0x02;
constexpr std::size_t kAttachedRequestSize = 4;

// Index just past the first `byte` at or after `from`, or 0 when there is none.
std::size_t endAfter(ByteView buffer, std::size_t from, std::uint8_t byte) {
  // Clamping `from` keeps the search start inside the buffer, so a start past the end finds
  // nothing and yields 0.
  const auto found = std::find(buffer.begin() + static_cast<std::ptrdiff_t>(std::min(from, buffer.size())),
                               buffer.end(), byte);
  return found == buffer.end() ? 0 : static_cast<std::size_t>(found - buffer.begin()) + 1;
}

// Bytes up to (not including) the next `lead` after the first byte, or all of them.
std::size_t strayRun(ByteView buffer, std::uint8_t lead) {
  // Searching from index 1 skips the byte at the front, so a run is never empty. For a buffer 'E',
  // 'R', lead, …, next is 3 and the run is 2 bytes.
  const std::size_t next = endAfter(buffer, 1, lead);
  return next == 0 ? buffer.size() : next - 1;
}

class RawSerialFramer final : public RequestFramer {
 protected:
  std::size_t nextRequestSize(ByteView buffer) const override {
    // An S-record runs to its carriage return; until that byte arrives the size is 0 and the bytes
    // wait.
    if (buffer[0] == 'S') return endAfter(buffer, 1, kCarriageReturn);
    if (buffer[0] != kAttachedLead) return 1;
    // The lead alone cannot yet tell an attached-device request from a one-byte command.
    if (buffer.size() < 2) return 0;
    if (buffer[1] != kAttachedMarker) return 1;
    return buffer.size() < kAttachedRequestSize ? 0 : kAttachedRequestSize;
  }
};

class SingleCableFramer final : public RequestFramer {
 public:
  explicit SingleCableFramer(const SerialSettings& settings) : settings_(settings) {}

 protected:
  std::size_t nextRequestSize(ByteView buffer) const override {
    if (buffer[0] != settings_.prefix) return strayRun(buffer, settings_.prefix);
    const std::size_t end = endAfter(buffer, suffixSearchStart(buffer), settings_.suffix);
    if (end == 0) return 0;
    // Example: 02 '3' 'p' '<' 03 with prefix 02 and suffix 03 gives end 5; with the block check
    // the frame is 6 bytes and waits for its sixth byte.
    const std::size_t size = end + (settings_.blockCheck ? 1 : 0);
    return size <= buffer.size() ? size : 0;
  }

 private:
  // Where the suffix may first appear: after the carriage return of an update record.
  static std::size_t suffixSearchStart(ByteView buffer) {
    static const Bytes recordStart{'3', 'p', '0', 'S'};
    if (buffer.size() < recordStart.size() + 1 ||
        !std::equal(recordStart.begin(), recordStart.end(), buffer.begin() + 1)) {
      return 1;
    }
    const std::size_t recordEnd = endAfter(buffer, recordStart.size() + 1, kCarriageReturn);
    // While the record's carriage return has not come, starting the search at the end makes
    // endAfter find nothing, so the frame waits.
    return recordEnd == 0 ? buffer.size() : recordEnd;
  }

  SerialSettings settings_;
};

class ServicePortFramer final : public RequestFramer {
 protected:
  std::size_t nextRequestSize(ByteView buffer) const override {
    if (buffer[0] != kServicePortRequestLead) return strayRun(buffer, kServicePortRequestLead);
    if (buffer.size() < kServicePortHeaderSize) return 0;
    const std::uint32_t length = servicePortLength(buffer);
    // A length of 0 or beyond kMaxRequestSize is taken as a false lead, and the bytes up to the
    // next lead go on as a stray request.
    if (length < 1 || length > kMaxRequestSize) return strayRun(buffer, kServicePortRequestLead);
    const std::size_t size = kServicePortHeaderSize + length;
    return size <= buffer.size() ? size : 0;
  }
};

class RawFramer final : public RequestFramer {
 protected:
  std::size_t nextRequestSize(ByteView buffer) const override { return buffer.size(); }
};

}  // namespace

std::vector<Bytes> RequestFramer::feed(const Bytes& bytes) {
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  std::vector<Bytes> requests;
  std::size_t start = 0;
  while (start < buffer_.size()) {
    const ByteView rest = ByteView(buffer_).subspan(start);
    std::size_t size = nextRequestSize(rest);
    // Once the buffer reaches kMaxRequestSize without a complete request, it is handed on whole,
    // so a frame that never ends cannot hold bytes forever.
    if (size == 0 && rest.size() >= kMaxRequestSize) size = rest.size();
    if (size == 0) break;
    requests.emplace_back(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(size));
    start += size;
  }
  // Only the consumed front is erased; the unfinished tail stays for pending() and the next feed.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
  return requests;
}

std::unique_ptr<RequestFramer> makeRequestFramer(LinkKind kind, const SerialSettings& settings) {
  if (isSingleCableLink(kind)) return std::make_unique<SingleCableFramer>(settings);
  if (kind == LinkKind::ServicePort) return std::make_unique<ServicePortFramer>();
  return std::make_unique<RawSerialFramer>();
}

std::unique_ptr<RequestFramer> makeRawFramer() { return std::make_unique<RawFramer>(); }

}  // namespace zentup::vscanner
