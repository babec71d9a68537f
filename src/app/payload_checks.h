#pragma once
// The checks that a payload belongs on the scanner in front of it: file type against link
// kind, model number against the -F selection, the SoftwareID and application identifier
// written in the payload, the USB product id of a USB-OEM payload, and the comparison of
// firmware revisions. Each has a fixed answer; the run driver picks the exit code.

#include <string>

#include "devices/device.h"
#include "update/payload_format.h"
#include "update/payload_image.h"

namespace zentup {

// True when the model number begins with the device's topModelNumber (an empty one matches
// every model number); false for an empty model number. A mismatch is reported, naming the
// model number and `modelSelector` (the -F text, "(None)" when empty), on standard error,
// in the summary log file and in the traffic log at level 2.
bool modelMatchesSelector(const Device& device, const std::string& modelNumber,
                          const std::string& modelSelector);

// The SoftwareID written in an S-record (".S37") or USB-OEM (".DAT") payload: the value
// after "SWID=", or the four characters after the "04" marker of an S0 line; the search
// stops at the first S3 line, and at a line longer than the format's longest line
// (longestPayloadLine), of which no more is read. Empty when none is found. The run reads it
// from the payload in memory; the path form reads the file first (tools and tests), and is
// empty when it cannot be read.
std::string payloadSoftwareId(const PayloadImage& payload);
std::string payloadSoftwareId(const std::string& path);

// The application identifier, found like the SoftwareID with the key "APID=" and an S0
// marker "04" or "05".
std::string payloadApplicationId(const PayloadImage& payload);
std::string payloadApplicationId(const std::string& path);

// The text after the first occurrence of `key`, up to the next blank or the end of the
// line; empty when the key does not occur.
std::string valueAfterKey(const std::string& line, const std::string& key);

// The comparison as the run's result: kCodeFailure when either text is not a decimal number
// (the traffic log names it), kCodeRevisionUnchanged when equal, kCodeRevisionHigher when
// `updated` is higher, kCodeRevisionLower when it is lower.
int compareFirmwareRevisions(const std::string& updated, const std::string& initial);

// For a USB-OEM device: whether the first four characters of the payload, read as a
// hexadecimal number (an empty piece reads as 0), equal the device's product id. True for
// every other kind (and, in the path form, for a file that cannot be read, or a folder). Raises ConversionError("not a number") with the piece and the payload
// path when the piece is not hexadecimal.
bool payloadMatchesDevicePid(Device& device, const PayloadImage& payload);
bool payloadMatchesDevicePid(Device& device, const std::string& path);

}  // namespace zentup
