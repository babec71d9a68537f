#pragma once
// The device run: from the selected profile to the result of the query or the update.

#include "devices/device.h"
#include "ihs/ihs.h"

namespace zentup {

struct Options;
class PropertyStore;
class ConversionError;

// Ends the run through exitWithCode and returns its value.
int runUpdate(DeviceHolder& holder);

// Copies the serial options of the command line into the device (virtual ports keep
// 9600 8N1 whatever the options say).
void applySerialOverrides(Device& device, const Options& options);

// What the queries of this run need from its options and settings.
QuerySettings querySettings(const Options& options, PropertyStore& store);

// The device query of one phase: the version query of a ServicePort device (once more after
// "SYN"), else the IHS query.
Outcome queryDevice(IHS& ihs);

// Queries the attached devices when the Information says there are any ("h", decimal; a
// text that is not a number is passed over). Requests address an attached device by one
// digit, so at most the first 9 are queried; a larger count is noted on the traffic log.
void queryAttachedDevices(Device& device, const std::string& attachedCount, const QuerySettings& settings);

// The message that ends a run on a value of a configuration file that cannot be read: a
// SoftwareID of modswid.json that is not hexadecimal, or a model name beginning with a blank.
std::string configurationFault(const ConversionError& error);

}  // namespace zentup
