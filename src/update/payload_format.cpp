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

int decodeHexDigit(std::uint8_t byte) {
  if (byte <= 0x0F) return byte;
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return -1;
}

}  // namespace zentup
