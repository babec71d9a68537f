#pragma once
// The bytes a scanner sends back during a firmware update, per link kind. Pure code.
//
// Record answers (ACK, NAK, BELL, CANCEL):
//   RS-232, USB/COM     one byte: 06, 15, 07, 18
//   single cable        prefix "3" "0" <status digit> suffix; digits "0", "1", "2", "3"
//   USB-OEM             one report whose first byte is 03, 80, 40, 18 (the program takes 18
//                       for no usable answer), the second the record command 02
//   SERVICEPORT lines   one byte, as on RS-232
// USB-OEM update commands: one report 06, the command's third byte (01, 22, 03, 04), a flag
// byte (availability question: bit 0 set offers the alternative transfer; completion: bit 0
// set reports a failure).
// ServicePort: single bytes 06 (accepted) or another (refused); the status reply is a
// packet 82 <length> <status text> <checksum>.

#include <cstdint>
#include <string>

#include "platform/bytes.h"
#include "vscanner/scanner_config.h"
#include "vscanner/update_behaviour.h"

namespace zentup::vscanner {

inline constexpr std::uint8_t kServicePortRefusal = 0x15;

// The answer to a record; `answer` is neither RecordAnswer::Silent nor RecordAnswer::Vanish.
Bytes recordAnswerBytes(LinkKind kind, const SerialSettings& settings, RecordAnswer answer);

Bytes usbOemUpdateAnswer(std::uint8_t command, bool flag);

Bytes servicePortStatusReply(const std::string& status);

}  // namespace zentup::vscanner
