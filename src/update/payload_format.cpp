#include "update/payload_format.h"

#include "platform/paths.h"

namespace zentup {

UpdateType updateTypeOf(const std::string& path) {
  const std::string extension = platform::upperExtensionOf(path);
  if (extension == ".S37") return UpdateS37;
  if (extension == ".DAT") return UpdateDat;
  if (extension == ".SWU") return UpdateSwu;
  return UpdateUnknown;
}

std::size_t longestPayloadLine(UpdateType type) {
  return type == UpdateDat ? kLongestUsbOemLine : kLongestSRecordLine;
}

PayloadLine readPayloadLine(std::istream& in, std::string& line, std::size_t longest) {
  line.clear();
  char c = 0;
  while (in.get(c)) {
    // One byte more, line feed or not, than the longest line may hold.
    if (line.size() == longest) return PayloadLine::Overlong;
    if (c == '\n') return PayloadLine::Read;
    line.push_back(c);
  }
  // The end of the file ends the last line; a read error ends the reading.
  return line.empty() || in.bad() ? PayloadLine::End : PayloadLine::Read;
}

int decodeHexDigit(std::uint8_t byte) {
  if (byte <= 0x0F) return byte;
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return -1;
}

}  // namespace zentup
