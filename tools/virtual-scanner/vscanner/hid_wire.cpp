/*
 * Encodes and decodes the link's messages and their bodies: integers are big-endian, texts carry a
 * 16-bit length prefix, and an interface is a fixed sequence of texts and 16-bit fields. Writer
 * appends to a buffer that take() hands over, and Reader walks a borrowed body where every read
 * fails instead of overrunning it. MessageAssembler buffers raw stream bytes and yields whole
 * type-length-body messages, while each decode function rejects a body with missing or trailing
 * bytes.
 */
#include "vscanner/hid_wire.h"

#include <algorithm>

namespace zentup::vscanner::wire {
namespace {

class Writer {
 public:
  void u8(std::uint8_t value) { bytes_.push_back(value); }
  void u16(std::uint16_t value) {
    u8(static_cast<std::uint8_t>(value >> 8));
    u8(static_cast<std::uint8_t>(value));
  }
  // Two 16-bit halves, high half first: 0x00010203 becomes 00 01 02 03.
  void u32(std::uint32_t value) {
    u16(static_cast<std::uint16_t>(value >> 16));
    u16(static_cast<std::uint16_t>(value));
  }
  // Texts longer than a 16-bit length allows are cut.
  void text(const std::string& value) {
    // Cut at 65535 bytes so the length fits its prefix; the bytes written always match the length
    // written.
    const std::size_t size = std::min<std::size_t>(value.size(), 0xFFFF);
    u16(static_cast<std::uint16_t>(size));
    bytes_.insert(bytes_.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(size));
  }
  Bytes take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

class Reader {
 public:
  // Holds a reference, so the body must outlive the Reader; each decode function keeps its Reader
  // local.
  explicit Reader(const Bytes& bytes) : bytes_(bytes) {}
  bool u8(std::uint8_t& value) {
    if (position_ >= bytes_.size()) return false;
    value = bytes_[position_++];
    return true;
  }
  bool u16(std::uint16_t& value) {
    std::uint8_t high = 0, low = 0;
    if (!u8(high) || !u8(low)) return false;
    value = static_cast<std::uint16_t>((high << 8) | low);
    return true;
  }
  bool text(std::string& value) {
    std::uint16_t size = 0;
    // position_ never exceeds the size, so the subtraction cannot wrap; a length larger than the
    // bytes left fails and leaves value untouched.
    if (!u16(size) || bytes_.size() - position_ < size) return false;
    value.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                 bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + size));
    position_ += size;
    return true;
  }
  bool atEnd() const { return position_ == bytes_.size(); }

 private:
  const Bytes& bytes_;
  std::size_t position_ = 0;
};

void writeInterface(Writer& writer, const HidInterface& interface) {
  writer.text(interface.path);
  writer.u16(interface.vendorId);
  writer.u16(interface.productId);
  writer.u16(interface.usagePage);
  writer.u16(interface.usage);
  // The interface number travels as its 16-bit pattern and readInterface casts it back to a signed
  // value, so -1 goes out as FF FF and returns as -1.
  writer.u16(static_cast<std::uint16_t>(interface.interfaceNumber));
  writer.text(interface.serialNumber);
  writer.text(interface.manufacturer);
  writer.text(interface.product);
}

bool readInterface(Reader& reader, HidInterface& interface) {
  std::uint16_t number = 0;
  const bool read = reader.text(interface.path) && reader.u16(interface.vendorId) &&
                    reader.u16(interface.productId) && reader.u16(interface.usagePage) &&
                    reader.u16(interface.usage) && reader.u16(number) && reader.text(interface.serialNumber) &&
                    reader.text(interface.manufacturer) && reader.text(interface.product);
  // Assigned even when a read failed, but every caller discards the interface when read is false.
  interface.interfaceNumber = static_cast<std::int16_t>(number);
  return read;
}

}  // namespace

Bytes encodeMessage(MessageType type, const Bytes& body) {
  Writer writer;
  writer.u8(static_cast<std::uint8_t>(type));
  // Example: a Write with a 3-byte body starts 05 00 00 00 03, then the three body bytes.
  writer.u32(static_cast<std::uint32_t>(body.size()));
  Bytes message = writer.take();
  message.insert(message.end(), body.begin(), body.end());
  return message;
}

void MessageAssembler::add(const std::uint8_t* data, std::size_t size) { buffer_.insert(buffer_.end(), data, data + size); }

std::optional<Message> MessageAssembler::next() {
  // Once broken, nothing more is returned, since where the rest of the stream's messages begin is
  // unknown.
  if (broken_ || buffer_.size() < kHeaderSize) return std::nullopt;
  const std::size_t size = (static_cast<std::size_t>(buffer_[1]) << 24) | (static_cast<std::size_t>(buffer_[2]) << 16) |
                           (static_cast<std::size_t>(buffer_[3]) << 8) | buffer_[4];
  // Checked before waiting for the body, so an absurd length fails at once instead of buffering
  // toward it.
  if (size > kMaxBodySize) {
    broken_ = true;
    return std::nullopt;
  }
  if (buffer_.size() < kHeaderSize + size) return std::nullopt;
  const auto bodyStart = buffer_.begin() + static_cast<std::ptrdiff_t>(kHeaderSize);
  const auto bodyEnd = bodyStart + static_cast<std::ptrdiff_t>(size);
  // The type byte is not checked here; handlers reject types they do not know.
  Message message{static_cast<MessageType>(buffer_[0]), Bytes(bodyStart, bodyEnd)};
  // Only the consumed message is erased; bytes of a following message stay for the next call.
  buffer_.erase(buffer_.begin(), bodyEnd);
  return message;
}

Bytes encodeEnumerate(std::uint16_t vendorId, std::uint16_t productId) {
  Writer writer;
  writer.u16(vendorId);
  writer.u16(productId);
  return writer.take();
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> decodeEnumerate(const Bytes& body) {
  Reader reader(body);
  std::uint16_t vendorId = 0, productId = 0;
  // The body must be exactly four bytes.
  if (!reader.u16(vendorId) || !reader.u16(productId) || !reader.atEnd()) return std::nullopt;
  return std::make_pair(vendorId, productId);
}

Bytes encodeInterfaces(const std::vector<HidInterface>& interfaces) {
  Writer writer;
  writer.u16(static_cast<std::uint16_t>(interfaces.size()));
  for (const HidInterface& interface : interfaces) writeInterface(writer, interface);
  return writer.take();
}

std::optional<std::vector<HidInterface>> decodeInterfaces(const Bytes& body) {
  Reader reader(body);
  std::uint16_t count = 0;
  if (!reader.u16(count)) return std::nullopt;
  // The count comes first; each entry must decode fully and nothing may follow the last one.
  std::vector<HidInterface> interfaces(count);
  for (HidInterface& interface : interfaces) {
    if (!readInterface(reader, interface)) return std::nullopt;
  }
  if (!reader.atEnd()) return std::nullopt;
  return interfaces;
}

Bytes encodeOpened(const HidInterface* opened) {
  Writer writer;
  writer.u8(opened ? 1 : 0);
  if (opened) writeInterface(writer, *opened);
  return writer.take();
}

std::optional<std::optional<HidInterface>> decodeOpened(const Bytes& body) {
  Reader reader(body);
  std::uint8_t status = 0;
  if (!reader.u8(status)) return std::nullopt;
  // Status 0 must be the whole body; any other status byte means an interface follows.
  if (status == 0) return reader.atEnd() ? std::optional<std::optional<HidInterface>>(std::optional<HidInterface>())
                                         : std::nullopt;
  HidInterface interface;
  if (!readInterface(reader, interface) || !reader.atEnd()) return std::nullopt;
  return std::optional<HidInterface>(interface);
}

}  // namespace zentup::vscanner::wire
