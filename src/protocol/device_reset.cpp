/*
 * Sends the hard-reset command of each link kind and reports a failed write, either as a returned
 * text or as lines on the summary and traffic logs. recordProtocolReset leaves the choice of
 * command to the connection's link. The serial and single-cable resets return their failure text,
 * while the USB-OEM and ServicePort resets only log theirs through resetFailureLines. Nothing is
 * read after any write.
 */
#include "protocol/device_reset.h"

#include <chrono>
#include <thread>

#include "core/time_scale.h"
#include "protocol/connection.h"
#include "channel/device_stream.h"
#include "protocol/link_framing.h"
#include "logging/process_logs.h"
#include "protocol/usb_oem_commands.h"

namespace zentup {

namespace {

// Scaled by the stream settings' time-scale percent before each use.
constexpr std::chrono::milliseconds kPauseAfterSerialReset{1000};

}  // namespace

std::string serialHardReset(DeviceStream& stream) {
  static const Bytes reset{0x52};  // "R"
  const bool written = stream.BytesWrite(reset) > 0;
  // The pause comes before the result is returned, so it is taken after a failed write too.
  std::this_thread::sleep_for(scaledPause(kPauseAfterSerialReset, stream.settings().timeScalePercent));
  return written ? std::string() : "Failed to send Serial hard reset command.";
}

std::string singleCableHardReset(DeviceStream& stream) {
  const Bytes frame = SingleCableFrame(ScReset, stream.device(), 0);
  // An empty frame, from a device without single-cable parameters or a command missing from the
  // table, fails without any write.
  if (!frame.empty() && stream.BytesWrite(frame) > 0) return {};
  return "Failed to send SC/RS-232 hard reset command.";
}

std::string recordProtocolReset(Connection& connection) {
  // A connection without a link has nothing to reset and reports success.
  if (Link* link = connection.link()) return link->recordProtocolReset(connection.stream());
  return {};
}

void usbOemHardReset(DeviceStream& stream) {
  if (stream.BytesWrite(usbOemHardResetCommand()) > 0) return;
  resetFailureLines("Failed to send USB-OEM hard reset command. This is not necessarily an error.");
}

void servicePortHardReset(DeviceStream& stream) {
  static const Bytes reset = ServicePortPacket({0x00, 0x1A});
  // Announced before the write, with an empty line first, so the announcement appears whether or
  // not the write succeeds.
  announceHardReset(true);
  if (stream.BytesWrite(reset) > 0) return;
  resetFailureLines("Failed to send Service Port hard reset command. This is not necessarily an error.");
}

void announceHardReset(bool emptyLineFirst) {
  Logger& summary = summaryLog();
  if (emptyLineFirst) summary.endLine();
  summaryStampLine();
  summary << "Sending hard reset command.";
  summary.endLine();
  summary.endLine();
  trafficLog().line(LevelPlain) << timeStamp() << "Sending hard reset command.";
}

void resetFailureLines(const std::string& text) {
  Logger& summary = summaryLog();
  summary << text;
  summary.endLine();
  Logger& traffic = trafficLog();
  traffic << text;
  traffic.endLine();
}

}  // namespace zentup
