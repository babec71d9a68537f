#pragma once
// The HID library as the HID channel uses it: initialised by the first opening of a HID
// interface, once per process, and ended once, when the process ends; open HID devices are
// owned by a handle that closes them.

#include <hidapi/hidapi.h>

#include <memory>

namespace zentup {

struct HidDeviceClose {
  void operator()(hid_device* device) const {
    if (device != nullptr) hid_close(device);
  }
};
using HidDeviceHandle = std::unique_ptr<hid_device, HidDeviceClose>;

// Owner's thread. Initialises the library unless it is; when that fails the library is shut
// down again and stays uninitialised, so that the next opening tries again.
void initialiseHidLibrary();
bool hidLibraryInitialised();

}  // namespace zentup
