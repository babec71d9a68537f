#include "devices/device.h"

#include "logging/process_logs.h"

namespace zentup {

bool Device::isRs232Kind() const {
  return kind_ == KindSerial || kind_ == KindSingleCable || kind_ == KindSingleCableCom;
}

bool Device::isSerialPortKind() const {
  return kind_ == KindSerial || kind_ == KindUsbCom || kind_ == KindSingleCable ||
         kind_ == KindSingleCableCom || kind_ == KindServicePort;
}

void logUsbDevicePath(Device& device) {
  if (device.usbIdentity() == nullptr) return;
  trafficLog().info("Path: " + device.pathText());
}

}  // namespace zentup
