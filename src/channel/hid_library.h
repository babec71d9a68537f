#pragma once
// The HID library as the streams use it: one initialisation per process, and open HID
// devices owned by a handle that closes them.

#include <hidapi/hidapi.h>

#include <memory>

namespace zentup {

struct HidDeviceClose {
  void operator()(hid_device* device) const {
    if (device != nullptr) hid_close(device);
  }
};
using HidDeviceHandle = std::unique_ptr<hid_device, HidDeviceClose>;

// Owner's thread. Initialises the library unless the process-wide flag says it is; when
// that fails the library is shut down again and the flag stays clear, so the next stream
// tries again.
void acquireHidLibrary();
// Owner's thread. Shuts the library down and clears the flag.
void releaseHidLibrary();
bool hidLibraryInitialised();

}  // namespace zentup
