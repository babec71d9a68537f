#include "update/service_port_transfer.h"

#include <algorithm>

#include "config/property_store.h"
#include "protocol/protocol_bytes.h"
#include "logging/process_logs.h"
#include "channel/device_stream.h"
#include "protocol/link_framing.h"
#include "update/device_updater.h"
#include "update/payload_reader.h"
#include "update/update_outcomes.h"
#include "update/update_settings.h"

namespace zentup {

namespace {

constexpr std::size_t kLengthFieldEnd = 5;  // start byte and the four length bytes
constexpr std::int64_t kPacketOverhead = 9;
constexpr std::uint8_t kLineFeed = 0x0A;

// Where the line after the last line feed of the data starts, or `lineStart` when the data
// holds no line feed.
std::int64_t nextLineStart(const std::uint8_t* data, std::size_t size, std::int64_t dataStart,
                           std::int64_t lineStart) {
  for (std::size_t i = size; i > 0; --i) {
    if (data[i - 1] == kLineFeed) return dataStart + static_cast<std::int64_t>(i);
  }
  return lineStart;
}

}  // namespace

std::size_t servicePortBlockSize(Device& device) {
  const ServicePortParameters* parameters = device.servicePortParameters();
  const std::int64_t size =
      parameters != nullptr ? parameters->bufferSize : ServicePortParameters{}.bufferSize;
  if (size > kPacketOverhead) return static_cast<std::size_t>(size - kPacketOverhead);
  return size < 1 ? 1 : static_cast<std::size_t>(size);
}

bool PacketBuffer::readBlock(std::istream& file, std::size_t blockSize) {
  std::uint8_t* data = prepare(blockSize);
  file.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(blockSize));
  const std::size_t count = static_cast<std::size_t>(file.gcount());
  if (count == 0) {
    packet_.clear();
    return false;
  }
  finish(count);
  return true;
}

void PacketBuffer::assign(const char* data, std::size_t size) {
  std::copy(data, data + size, prepare(size));
  finish(size);
}

std::size_t PacketBuffer::dataSize() const {
  const std::size_t framing = kLengthFieldEnd + command_.size() + 1;
  return packet_.size() > framing ? packet_.size() - framing : 0;
}

const std::uint8_t* PacketBuffer::data() const { return packet_.data() + kLengthFieldEnd + command_.size(); }

// Room for the header, the command, `dataSize` bytes of data and the checksum; the data's
// place is returned. Growing only ever happens up to the largest packet of the transfer.
std::uint8_t* PacketBuffer::prepare(std::size_t dataSize) {
  packet_.resize(kLengthFieldEnd + command_.size() + dataSize + 1);
  packet_[0] = kServicePortHostPacket;
  std::copy(command_.begin(), command_.end(), packet_.begin() + kLengthFieldEnd);
  return packet_.data() + kLengthFieldEnd + command_.size();
}

// Cuts the packet to `dataSize` bytes of data, then writes the length (command, data and
// checksum, most significant byte first) and the checksum that makes all bytes add up to 0.
void PacketBuffer::finish(std::size_t dataSize) {
  packet_.resize(kLengthFieldEnd + command_.size() + dataSize + 1);
  const auto length = static_cast<std::uint32_t>(command_.size() + dataSize + 1);
  for (std::size_t i = 0; i < 4; ++i) packet_[1 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  std::uint8_t sum = 0;
  for (auto byte = packet_.begin(); byte != packet_.end() - 1; ++byte)
    sum = static_cast<std::uint8_t>(sum + *byte);
  packet_.back() = static_cast<std::uint8_t>(0x100 - sum);
}

Outcome openTransferStream(DeviceStream& stream) {
  trafficLog().info("Opening Flash Endpoint ...");
  Outcome opened = stream.FlashEndpointOpen();
  if (opened.succeeded()) stream.Suspend(false);
  return opened;
}

void announceInstalling() {
  trafficLog().line(LevelEcho) << "\nFirmware uploaded. Installing...";
}

BlockRun sendPayloadBlocks(DeviceUpdater& updater, DeviceStream& stream) {
  BlockRun run;
  RunCancel& cancel = updater.cancel();
  if (!cancel.beginTransfer()) {
    run.outcome = cancelledBeforeTransfer();
    return run;
  }
  PayloadReader payload(updater.payloadFile(), updater.payloadSize());
  const int timeoutMs = hdlTimeoutMs(updater.store());
  const std::size_t blockSize = servicePortBlockSize(updater.device());
  const bool tracksLines = updater.updateType() == UpdateS37;
  trafficLog().info("Begin updating device ...");
  std::int64_t position = payload.position();
  run.resumeAt = position;
  PacketBuffer block({0x06, 0x10, 0x01});
  Bytes response;
  while (payload.readBlock(block, blockSize)) {
    if (cancel.stopsTransfer()) {
      trafficLog().info("Cancelled: no more blocks are sent");
      run.cancelled = true;
      return run;
    }
    run.outcome = servicePortExchange(stream, block.packet(), timeoutMs, response);
    if (!run.outcome.succeeded()) return run;
    if (response.front() != kAck) {
      run.refused = true;
      return run;
    }
    if (tracksLines) run.resumeAt = nextLineStart(block.data(), block.dataSize(), position, run.resumeAt);
    position = payload.position();
    updater.progress().show(position, payload.size());
  }
  if (payload.failed()) run.outcome = payload.failure();
  return run;
}

}  // namespace zentup
