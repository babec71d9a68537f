#pragma once
// The transfers of an update, one per mode, each in a file of its own. The start step
// chooses the mode; DeviceUpdater::update runs it. Every transfer opens its own stream on
// the updater's device, moves the payload, ends with the device reset of its link and
// returns its outcome: success, or a failure with its code and message.

#include "core/outcome.h"

namespace zentup {

class DeviceUpdater;

enum TransferMode : int {
  ModeRecords = 0,             // record by record, every kind but ServicePort
  ModeServicePortBulk = 1,     // ServicePort, payload in packets of one block
  ModeServicePortPackage = 2,  // ServicePort, software update package (".SWU")
  ModeServicePortLines = 3,    // ServicePort, S-records line by line (fallback of the bulk transfer)
  ModeUsbOemAlternative = 4,   // USB-OEM, raw blocks over the associated ServicePort
};

Outcome recordTransfer(DeviceUpdater& updater);              // record_transfer.cpp
Outcome servicePortBulkTransfer(DeviceUpdater& updater);     // service_port_bulk.cpp
Outcome servicePortPackageTransfer(DeviceUpdater& updater);  // service_port_package.cpp
Outcome servicePortLineTransfer(DeviceUpdater& updater);     // service_port_lines.cpp
Outcome usbOemAlternativeTransfer(DeviceUpdater& updater);   // usb_oem_alternative.cpp

// The transfer of the mode; 126 "Unknown update type" for a mode outside 0 to 4.
Outcome runTransfer(DeviceUpdater& updater, int mode);

}  // namespace zentup
