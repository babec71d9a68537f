#include "devices/device_builder.h"

namespace zentup {

std::unique_ptr<Device> buildDevice(const ProfileRef&, const BuildRequest&) { return nullptr; }
int profileNumber(const ProfileRef&, const std::string&, int fallback) { return fallback; }
std::string profileString(const ProfileRef&, const std::string&, const std::string& fallback) {
  return fallback;
}
bool validateBaudRate(int value, SerialParameters& out) {
  out.baudRate = value;
  return true;
}
bool readSerialParameters(const ProfileRef&, SerialParameters&) { return false; }
bool readSingleCableParameters(const ProfileRef&, SingleCableParameters&) { return false; }
std::int32_t parseUsage(const ProfileRef&) { return 0; }
std::string composePortPath(const ProfileRef&, const std::string& portName) { return portName; }
std::string findVirtualComPort(const std::string&) { return {}; }
std::string findServicePortComPort(const std::string&) { return {}; }
std::unique_ptr<Device> buildDefaultServicePortDevice() { return nullptr; }

}  // namespace zentup
