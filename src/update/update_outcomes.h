#pragma once
// The messages of the firmware update's outcomes (their codes: core/codes.h).

#include "core/outcome.h"
#include "channel/run_cancel.h"

namespace zentup {

inline constexpr const char* kUpdateFailedText = "Failed to update the device. See logs for details.";
inline constexpr const char* kPayloadNotLoadedText = "Failed to load the payload.";
inline constexpr const char* kMalformedDataText = "Device received malformed data, update cancelled";
inline constexpr const char* kWriteFailedText = "Unable to write data to device.";
inline constexpr const char* kUnknownUpdateTypeText = "Unknown update type";

inline constexpr const char* kPassthroughRefusedText =
    "Failed to start update: Passthrough not supported over ServicePort";

inline Outcome unknownUpdateType() { return {kCodeStartFailed, kUnknownUpdateTypeText}; }
inline Outcome passthroughRefused() { return {kCodeStartFailed, kPassthroughRefusedText}; }

// A cancel that came before the scanner was put into update mode: nothing was sent.
inline Outcome cancelledBeforeTransfer() { return {kCodeCancelled, kCancelledText}; }
// A cancel that stopped the transfer, after which the device was reset.
inline Outcome cancelledInTransfer() { return {kCodeCancelled, kCancelledInTransferText}; }

}  // namespace zentup
