#pragma once
// The firmware update object of one run. Loading takes the payload the run read into memory:
// for a ServicePort device its bytes are streamed in blocks later; for every other kind they
// are split into records (one per line) whose byte counts, and for USB-OEM payloads the product
// id in the first record, are checked. Updating runs the start
// step, which chooses the transfer mode, and then that transfer (transfer_modes.h), each on
// a stream of its own. Used from the main thread only.

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/device.h"
#include "devices/device_builder.h"
#include "platform/bytes.h"
#include "core/outcome.h"
#include "channel/run_cancel.h"
#include "channel/stream_settings.h"
#include "update/payload_format.h"
#include "update/payload_image.h"
#include "update/progress_display.h"

namespace zentup {

class DeviceUpdater {
 public:
  // Borrows the device and the run's properties; both must outlive the updater.
  DeviceUpdater(Device& device, PropertyStore& store) : device_(&device), store_(&store) {}
  DeviceUpdater(const DeviceUpdater&) = delete;
  DeviceUpdater& operator=(const DeviceUpdater&) = delete;

  // Prepares the payload for the device's link; the image must outlive the updater. True when
  // the payload is usable; an empty payload never is, whatever the link. A line longer than the
  // longest record the link's payloads can hold fails the load as soon as it is met. Every step
  // is traced in the traffic log.
  bool load(const PayloadImage& image);
  // The same for a payload read from `path` here (tools and tests; a run reads its payload once,
  // with its signature checked, before the scanner is opened). False when it cannot be read.
  bool load(const std::string& path);

  // Checks the loaded records (byte counts; product id and prefix of a USB-OEM payload's
  // first record) and trims them to the form in which they are sent: every kind but
  // USB-OEM loses the last byte of each record, so an S-record ends with its carriage
  // return. True when there are records and all of them passed.
  bool validateRecords();

  // What the update start would refuse before it sends anything: a payload of unknown type
  // (126 "Unknown update type") and a passthrough update of a ServicePort scanner (126).
  // Success when the update may start.
  Outcome refusalBeforeSending() const;

  // Transfers the loaded payload and resets the device: success, or the failure of the step
  // that failed with its code (122 to 128; 133 when a ServicePort exchange got no answer, 135
  // when cancelled, 115 when the alternative transfer cannot load the payload again, or the
  // flash endpoint's own). The refusals of refusalBeforeSending() come before anything is
  // opened.
  Outcome update();

  Device& device() const { return *device_; }
  // The run's properties, which the transfers read their settings from.
  PropertyStore& store() const { return *store_; }
  // What a stream of the transfers takes from the properties, read anew for each stream,
  // with the run's cancel and the devices it holds.
  StreamSettings streamSettings() const;

  // The run's cancel and the devices it holds, for the transfers and their streams; both
  // must outlive the updater. Without them the update runs as one that is never cancelled,
  // and takes no run lock.
  void setRunGuards(RunCancel* cancel, DeviceClaim* claim) {
    cancel_ = cancel;
    claim_ = claim;
  }
  // The run's cancel (one that never comes when none was set).
  RunCancel& cancel() { return cancel_ != nullptr ? *cancel_ : neverCancelled_; }
  // The device the following steps work on. The USB-OEM alternative transfer moves the
  // payload over the scanner's ServicePort and switches to that device for the time.
  void setDevice(Device& device) { device_ = &device; }
  // The path of the payload of the last load, and its image (null before a load).
  const std::string& payloadPath() const { return payloadPath_; }
  const PayloadImage* payloadImage() const { return image_; }
  // The SHA-256 digest of the payload's bytes as 64 lower-case hexadecimal digits; empty before
  // a payload was loaded.
  const std::string& payloadSha256() const { return payloadSha256_; }
  UpdateType updateType() const { return updateType_; }

  // Pause before waiting for each record's answer; values below 1 are stored as 0.
  int recordDelayMs() const { return recordDelayMs_; }
  void setRecordDelayMs(int milliseconds) { recordDelayMs_ = milliseconds < 1 ? 0 : milliseconds; }

  bool passthrough() const { return passthrough_; }
  void setPassthrough(bool passthrough) { passthrough_ = passthrough; }

  // The payload lines in file order (empty for a ServicePort device).
  const std::vector<Bytes>& records() const { return records_; }

  // Whether the payload is held for streaming (ServicePort devices only).
  bool isPayloadFileOpen() const { return payloadStream_ != nullptr; }
  // The payload's bytes as a stream, read on from where the previous transfer stopped.
  std::istream& payloadFile() { return *payloadStream_; }
  // The size of the payload in bytes: what a transfer must read.
  std::int64_t payloadSize() const { return payloadSize_; }

  // The progress bar shared by the transfers of this update.
  ProgressDisplay& progress() { return progress_; }

  // The command-line part of building a device, used when the USB-OEM alternative transfer
  // builds its ServicePort device from the "ServicePort" profile; empty unless set.
  const BuildRequest& buildRequest() const { return buildRequest_; }
  void setBuildRequest(const BuildRequest& request) { buildRequest_ = request; }

 private:
  bool holdPayloadStream(const PayloadImage& image);
  bool readRecords(const PayloadImage& image);
  bool splitIntoRecords(std::istream& in, Bytes& line);
  bool storeLineAtFeed(Bytes& line, std::size_t longest);
  std::size_t longestRecord() const;
  bool acceptUsbOemPrefix();
  bool recordIsValid(const Bytes& record) const;

  Device* device_;
  PropertyStore* store_;
  UpdateType updateType_ = UpdateUnknown;
  std::string payloadPath_;
  std::string payloadSha256_;
  int recordDelayMs_ = 0;
  bool passthrough_ = false;
  std::vector<Bytes> records_;
  std::optional<PayloadImage> ownImage_;
  const PayloadImage* image_ = nullptr;
  std::unique_ptr<ByteStream> payloadStream_;
  std::int64_t payloadSize_ = 0;
  ProgressDisplay progress_;
  BuildRequest buildRequest_;
  RunCancel* cancel_ = nullptr;
  DeviceClaim* claim_ = nullptr;
  RunCancel neverCancelled_;
};

}  // namespace zentup
