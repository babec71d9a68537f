#pragma once
// What a payload file is, judged by its name, and how the hexadecimal digits inside its
// records are read.

#include <cstdint>
#include <string>

namespace zentup {

// The payload type, from the extension of the payload path.
enum UpdateType : int {
  UpdateS37 = 0,      // ".S37": Motorola S-records with 32-bit addresses
  UpdateDat = 1,      // ".DAT": USB-OEM record file
  UpdateSwu = 2,      // ".SWU": software update package, sent whole over the ServicePort
  UpdateUnknown = 3,  // anything else; the update refuses it later
};

// The extension with its dot, raised to upper case, compared exactly: "a.s37" is ".S37",
// while "a.S3" and "a.S370" are unknown.
UpdateType updateTypeOf(const std::string& path);

// The value of one hexadecimal digit byte: "0".."9", "A".."F", "a".."f" as usual, and a
// raw byte 0..15 as itself (product ids may be stored as four raw nibbles). -1 for any
// other byte.
int decodeHexDigit(std::uint8_t byte);

}  // namespace zentup
