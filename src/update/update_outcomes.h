#pragma once
// The numbered outcomes of the firmware update. The numbers are the process exit codes and
// travel unchanged up to the exit path; 124 (nothing written) is the transport's own.

#include "core/outcome.h"
#include "channel/run_cancel.h"

namespace zentup {

inline constexpr int kOutcomePayloadNotLoaded = 115;    // the payload file could not be loaded
inline constexpr int kOutcomeUpdateFailed = 122;        // a transfer failed
inline constexpr int kOutcomeMalformedData = 123;       // the device refused the data
inline constexpr int kOutcomeInstallFailed = 125;       // the device reported a failed installation
inline constexpr int kOutcomeStartFailed = 126;         // the update could not start
inline constexpr int kOutcomeBeginOrResetFailed = 128;  // USB-OEM begin unanswered, or reset failed
inline constexpr int kOutcomeS37BulkUnsupported = 134;  // bulk S-records refused: go line by line

inline constexpr const char* kUpdateFailedText = "Failed to update the device. See logs for details.";
inline constexpr const char* kPayloadNotLoadedText = "Failed to load the payload.";
inline constexpr const char* kMalformedDataText = "Device received malformed data, update cancelled";
inline constexpr const char* kWriteFailedText = "Unable to write data to device.";
inline constexpr const char* kUnknownUpdateTypeText = "Unknown update type";

inline Outcome unknownUpdateType() { return {kOutcomeStartFailed, kUnknownUpdateTypeText}; }

// A cancel that came before the scanner was put into update mode: nothing was sent.
inline Outcome cancelledBeforeTransfer() { return {kOutcomeCancelled, kCancelledText}; }
// A cancel that stopped the transfer, after which the device was reset.
inline Outcome cancelledInTransfer() { return {kOutcomeCancelled, kCancelledInTransferText}; }

}  // namespace zentup
