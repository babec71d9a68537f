#pragma once
// The messages between the HID interposer (inside the program) and the virtual scanner,
// over a Unix stream socket, and between the hidapi stand-in of the Windows program and the
// virtual scanner over a TCP connection to the loopback address. Each message: a type byte, the body's length as 4 bytes
// big-endian, the body.
//
// A connection either asks for the interface list once (Enumerate -> Interfaces) or opens
// one interface (Open -> Opened) and then carries the program's writes (Write, each one a
// HID output report with its report-ID byte) and the scanner's input reports (Report, 64
// bytes each, pushed whenever the scanner answers).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "vscanner/scanner_config.h"

namespace zentup::vscanner::wire {

enum class MessageType : std::uint8_t {
  Enumerate = 1,   // body: vendor id, product id (2 bytes each; 0 = any)
  Interfaces = 2,  // body: the matching interfaces
  Open = 3,        // body: the interface's path
  Opened = 4,      // body: 1 and the interface, or 0 when it cannot be opened
  Write = 5,       // body: the bytes of one hid_write
  Report = 6,      // body: one input report
};

// The environment variable that tells the interposer where the scanner's socket is.
inline constexpr const char* kSocketVariable = "ZENTUP_VIRTUAL_HID";
// The environment variable that tells the Windows stand-in the scanner's TCP address
// ("127.0.0.1:<port>").
inline constexpr const char* kTcpVariable = "ZENTUP_VIRTUAL_HID_TCP";
// When set to a number, the interposer's writes take at most that many bytes (the report ID
// included) and report only those as written, as an interface that takes a write in part.
inline constexpr const char* kWriteLimitVariable = "ZENTUP_VIRTUAL_HID_WRITE_LIMIT";

inline constexpr std::size_t kHeaderSize = 5;
inline constexpr std::size_t kMaxBodySize = 1u << 20;

struct Message {
  MessageType type = MessageType::Write;
  Bytes body;
};

Bytes encodeMessage(MessageType type, const Bytes& body);

// Collects a byte stream into messages.
class MessageAssembler {
 public:
  void add(const std::uint8_t* data, std::size_t size);
  // The next complete message; nothing while one is incomplete.
  std::optional<Message> next();
  // A header announced a body larger than kMaxBodySize: the stream cannot be trusted.
  bool broken() const { return broken_; }

 private:
  Bytes buffer_;
  bool broken_ = false;
};

Bytes encodeEnumerate(std::uint16_t vendorId, std::uint16_t productId);
std::optional<std::pair<std::uint16_t, std::uint16_t>> decodeEnumerate(const Bytes& body);

Bytes encodeInterfaces(const std::vector<HidInterface>& interfaces);
std::optional<std::vector<HidInterface>> decodeInterfaces(const Bytes& body);

Bytes encodeOpened(const HidInterface* opened);
// Nothing when the body is damaged; a null inner value when the opening failed.
std::optional<std::optional<HidInterface>> decodeOpened(const Bytes& body);

}  // namespace zentup::vscanner::wire
