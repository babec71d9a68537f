#pragma once
// Turns the byte stream that arrives on a serial link into the program's requests.
// Pure code: no input or output, so any split of the stream across reads gives the same
// requests. Every byte received ends up in exactly one request, in order; bytes that do not
// complete a request yet wait in pending().
//
// Raw serial kinds (RS-232, USB/COM): single-byte commands ("i", "h", "s", "R", "E", and any
// byte not recognised otherwise), attached-device requests 50 02 <letter> <digit>, and
// S-record lines from "S" up to and including their carriage return.
// Single cable: frames from the prefix to the suffix, plus the check byte when the block
// check is on. An update record frame ("3p0" followed by an S-record) ends at the first
// suffix after the record's carriage return, so a suffix equal to CR is not mistaken.
// ServicePort: packets from 0x81 through the length they announce.
// On the framed kinds, bytes outside a frame (such as the single "E" or "R" the program sends
// there) form one request that ends before the next frame start or with the bytes received
// so far.
// Raw: no framing at all; whatever arrives is one request (the ServicePort of a USB-OEM
// scanner, which receives the alternative transfer's raw blocks).

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/bytes.h"
#include "vscanner/link_frames.h"
#include "vscanner/scanner_config.h"

namespace zentup::vscanner {

// Longest request kept together; a frame that grows beyond it without ending is handed on as
// it stands.
inline constexpr std::size_t kMaxRequestSize = 1u << 20;

class RequestFramer {
 public:
  virtual ~RequestFramer() = default;
  // Takes the next received bytes and returns the requests they complete, oldest first.
  std::vector<Bytes> feed(const Bytes& bytes);
  // Received bytes that are not part of a complete request yet.
  const Bytes& pending() const { return buffer_; }

 protected:
  // Size of the request at the start of `buffer`, or 0 while more bytes are needed.
  // `buffer` is never empty.
  virtual std::size_t nextRequestSize(ByteView buffer) const = 0;

 private:
  Bytes buffer_;
};

// The framer of a serial link kind (not USB-OEM, whose writes are requests already).
std::unique_ptr<RequestFramer> makeRequestFramer(LinkKind kind, const SerialSettings& settings);
// The framer that takes every piece of bytes as it arrives.
std::unique_ptr<RequestFramer> makeRawFramer();

}  // namespace zentup::vscanner
