/*
 * Builds a Device from one interface profile, taking its Interface member and the port and model
 * given in a BuildRequest. buildDevice passes the Interface text to buildForInterface. "USB-OEM"
 * goes to the HID builder, and every other text goes to buildSerialKind. There, each serial kind
 * validates its settings into a parameter struct and pairs the new device with a port name, which
 * is either the given -c name or one found by searching the system's serial-device list. The
 * device then gets its path, name and model, and the summary log receives every validation
 * complaint and the final "DevicePath: " line.
 */
#include "devices/device_builder.h"

#include <array>
#include <iostream>
#include <vector>

#include "config/errors.h"
#include "config/numbers.h"
#include "config/property_store.h"
#include "logging/process_logs.h"
#include "platform/serial_devices.h"

namespace zentup {

namespace {

// One line of the summary log at whatever level it is set to.
void summaryLine(const std::string& text) {
  summaryLog() << text;
  summaryLog().endLine();
}

// Null when the profile reference is null or not a JSON object, or when the member is absent.
// profileNumber and profileString turn that null into their fallback.
const rapidjson::Value* profileMember(const ProfileRef& profile, const std::string& member) {
  if (profile.object == nullptr || !profile.object->IsObject()) return nullptr;
  const auto found = profile.object->FindMember(rapidjson::StringRef(member.data(), member.size()));
  return found == profile.object->MemberEnd() ? nullptr : &found->value;
}

// ---- serial line settings ----

bool validateDataBits(int value, SerialParameters& out) {
  // Any other value, including the -1 that readSerialParameters passes for a missing member,
  // stores 0 and returns false.
  const bool valid = value == 7 || value == 8;
  out.dataBits = valid ? value : 0;
  if (!valid) {
    summaryLine("An invalid DataBits of " + std::to_string(value) + " was specified in properties.json");
    summaryLine("  A valid DataBits must be one of (7, 8) and must match the ");
    summaryLine("  DataBits used to configure your Device.");
  }
  return valid;
}

bool validateParity(const std::string& text, SerialParameters& out) {
  // Compared exactly: "even" is not a parity.
  if (text == "Even" || text == "None" || text == "Odd") {
    // Maps "Even" to 2, "Odd" to 1 and "None" to 0; any other text stores -1.
    out.parity = text == "Even" ? 2 : (text == "Odd" ? 1 : 0);
    return true;
  }
  out.parity = -1;
  summaryLine("An invalid Parity of " + text + " was specified in properties.json");
  summaryLine("  A valid Parity must be one of (Even, None, Odd) and must");
  summaryLine("  match the Parity used to configure your Device.");
  return false;
}

bool validateStopBits(int value, SerialParameters& out) {
  if (value == 1 || value == 2) {
    // The profile's count is not stored as given: 1 is stored as 0 and 2 as 2, while an invalid
    // count stores -1.
    out.stopBits = value == 1 ? 0 : 2;
    return true;
  }
  out.stopBits = -1;
  summaryLine("An invalid StopBits of " + std::to_string(value) + " was specified in properties.json");
  summaryLine("  A valid StopBits must be one of (1, 2) and must match the");
  summaryLine("  StopBits used to configure your Device.");
  return false;
}

// Prefix and suffix from an array of exactly two integers, each cut to its low 8 bits.
bool readAffixes(const ProfileRef& profile, SingleCableParameters& out) {
  const rapidjson::Value* affixes = profileMember(profile, "Affixes");
  // A missing member, a non-array, or an array of one or three elements all give false, and none
  // of them logs a message.
  if (affixes == nullptr || !affixes->IsArray() || affixes->Size() != 2) return false;
  const rapidjson::Value& prefix = (*affixes)[0];
  const rapidjson::Value& suffix = (*affixes)[1];
  if (!prefix.IsInt() || !suffix.IsInt()) return false;
  // The mask keeps only the low byte, so 0x153 is stored as 0x53, and -1 becomes 0xFF.
  out.prefix = static_cast<std::uint8_t>(prefix.GetInt() & 0xFF);
  out.suffix = static_cast<std::uint8_t>(suffix.GetInt() & 0xFF);
  return true;
}

// ---- USB identity ----

// The C library's base-16 reading cut to 16 bits; the error names where the text came from.
std::uint16_t hexValue16(const std::string& text, const std::string& source) {
  try {
    return static_cast<std::uint16_t>(hexFromTextLenient(text) & 0xFFFF);
  } catch (const ConversionError& error) {
    // Rethrows the same error carrying the source text (a profile or model name), so the caller
    // can tell which entry held the bad text.
    throw error.from(source);
  }
}

// The product id of the -F model; 0 (with the complaint on standard error) when its Pid is
// not hexadecimal, 0 silently when the model has none.
std::uint16_t modelProductId(const PropertyStore& store, const std::string& modelSelector) {
  const std::string pid = getString(store, "Models." + modelSelector + ".Pid", "");
  try {
    return hexValue16(pid, modelSelector);
  } catch (const ConversionError& error) {
    std::cerr << "Error parsing PID value: " << error.what() << '\n';
    return 0;
  }
}

std::unique_ptr<Device> buildUsbOemDevice(const ProfileRef& profile, const BuildRequest& request,
                                          const PropertyStore& store) {
  // parseUsage may throw ConversionError, which is not caught here and leaves buildDevice. An
  // unknown but hexadecimal Usage gives 0 instead, and then no device is built.
  const std::int32_t usage = parseUsage(profile);
  // TryOEMBulk defaults to 1 (on) when absent. Any nonzero integer turns it on.
  const int tryOemBulk = profileNumber(profile, "TryOEMBulk", 1);
  if (usage == 0) return nullptr;
  auto device = std::make_unique<UsbOemDevice>(usage, tryOemBulk != 0);
  // The product id is set only when -F was given, and the first argument to setUsbIdentity is
  // always 0 here. With no -F, the device keeps whatever identity its constructor gives it.
  if (!request.modelSelector.empty()) device->setUsbIdentity(0, modelProductId(store, request.modelSelector));
  return device;
}

// ---- ports ----

// The port of a link that may be discovered: with UseVirtualPort 1 or more the system's list
// of serial devices is searched (the ServicePort first when asked), else the -c port.
std::string choosePort(const ProfileRef& profile, const BuildRequest& request,
                       bool servicePortFirst) {
  // UseVirtualPort defaults to -1, so a profile without it, or with 0, uses the -c name unchanged
  // and searches nothing.
  if (profileNumber(profile, "UseVirtualPort", -1) < 1) return request.serialPortName;
  std::string port;
  if (servicePortFirst) port = findServicePortComPort(request.serialPortName);
  // When the ServicePort search finds nothing, or was not asked for, the virtual-port markers are
  // tried with the same hint. When both searches are empty, the returned name is empty.
  if (port.empty()) port = findVirtualComPort(request.serialPortName);
  return port;
}

// The first device whose name contains one of the markers, then the hint rule: the found
// port wins when there is no hint or the found port begins with it, else the hint.
std::string findPortByName(const std::vector<std::string>& markers, const std::string& hint) {
  // Only the first matching entry decides the result. A later entry that does begin with the hint
  // is never reached. For example, with hint "COM7" and first match "COM3", the result is "COM7".
  for (const platform::SerialDeviceEntry& entry : platform::listSerialDevices()) {
    for (const std::string& marker : markers) {
      if (entry.name.find(marker) == std::string::npos) continue;
      // rfind(hint, 0) == 0 is a prefix test. For example, hint "/dev/ttyACM" and found
      // "/dev/ttyACM1" give "/dev/ttyACM1".
      if (hint.empty() || entry.portPath.rfind(hint, 0) == 0) return entry.portPath;
      return hint;
    }
  }
  return {};
}

// ---- building ----

// A device of a serial kind with the port name it was given or found; no device when the
// profile's settings are invalid.
struct PortedDevice {
  // Null when validation failed or the Interface is unknown. buildForInterface then skips setting
  // a path.
  std::unique_ptr<Device> device;
  // May be empty. composePortPath then falls back to the profile's WindowsPort.
  std::string port;
};

PortedDevice buildServicePort(const ProfileRef& profile, const BuildRequest& request) {
  ServicePortParameters parameters;
  // A service port reads the same serial and Affixes members as a single-cable link, and the port
  // search tries ServicePort names first.
  if (!readSingleCableParameters(profile, parameters)) return {};
  return {std::make_unique<ServicePortDevice>(parameters), choosePort(profile, request, true)};
}

PortedDevice buildRs232(const ProfileRef& profile, const BuildRequest& request) {
  SerialParameters parameters;
  if (!readSerialParameters(profile, parameters)) return {};
  // RS-232 and SC/RS-232 never search for a port; they always use the -c name as given.
  return {std::make_unique<SerialDevice>(parameters), request.serialPortName};
}

PortedDevice buildSingleCable(const ProfileRef& profile, const BuildRequest& request) {
  SingleCableParameters parameters;
  if (!readSingleCableParameters(profile, parameters)) return {};
  return {std::make_unique<SingleCableDevice>(parameters), request.serialPortName};
}

PortedDevice buildSingleCableCom(const ProfileRef& profile, const BuildRequest& request) {
  SingleCableParameters parameters;
  if (!readSingleCableParameters(profile, parameters)) return {};
  return {std::make_unique<SingleCableComDevice>(parameters), choosePort(profile, request, false)};
}

PortedDevice buildSerialKind(const std::string& interface, const ProfileRef& profile,
                             const BuildRequest& request) {
  // Interface names are compared exactly, so "rs-232" is rejected. A profile without an Interface
  // member arrives here as "" and is reported as invalid.
  if (interface == "SERVICEPORT") return buildServicePort(profile, request);
  if (interface == "RS-232") return buildRs232(profile, request);
  // A USB/COM link has no serial settings to validate, so it cannot fail before the port is
  // chosen.
  if (interface == "USB/COM") return {std::make_unique<UsbComDevice>(), choosePort(profile, request, false)};
  if (interface == "SC/RS-232") return buildSingleCable(profile, request);
  if (interface == "SC-COM") return buildSingleCableCom(profile, request);
  summaryLine("The profile named \"" + profile.name + "\"" + " has an invalid \"Interface\" value of " + "\"" +
              interface + "\"");
  return {};
}

std::unique_ptr<Device> buildForInterface(const std::string& interface, const ProfileRef& profile,
                                          const BuildRequest& request, const PropertyStore& store) {
  if (interface == "USB-OEM") return buildUsbOemDevice(profile, request, store);
  PortedDevice built = buildSerialKind(interface, profile, request);
  // The path is composed only after a device exists, so a failed build neither composes a path nor
  // consults WindowsPort.
  if (built.device) built.device->setPath(composePortPath(profile, built.port));
  return std::move(built.device);
}

}  // namespace

std::unique_ptr<Device> buildDevice(const ProfileRef& profile, const BuildRequest& request,
                                    const PropertyStore& store) {
  const std::string interface = profileString(profile, "Interface", "");
  // A null result here already has its reason in the summary log, or in the traffic log for an
  // unknown Usage. A non-hexadecimal Usage propagates as an exception before this point.
  std::unique_ptr<Device> device = buildForInterface(interface, profile, request, store);
  if (!device) return nullptr;
  device->setName(profile.name);
  // -r decides which of setModel's two arguments receives the -F selector; the other argument is
  // left empty.
  if (request.modelByName) {
    device->setModel("", request.modelSelector);
  } else {
    device->setModel(request.modelSelector, "");
  }
  summaryLine("DevicePath: " + device->pathText());
  return device;
}

int profileNumber(const ProfileRef& profile, const std::string& member, int fallback) {
  const rapidjson::Value* value = profileMember(profile, member);
  // rapidjson's IsInt is false for doubles and for integers outside the int range. So 9600.0, or a
  // number that does not fit, yields the fallback.
  return value != nullptr && value->IsInt() ? value->GetInt() : fallback;
}

std::string profileString(const ProfileRef& profile, const std::string& member,
                          const std::string& fallback) {
  const rapidjson::Value* value = profileMember(profile, member);
  if (value == nullptr || !value->IsString()) return fallback;
  // The stored length is used, so a string containing embedded NUL characters is copied whole.
  return std::string(value->GetString(), value->GetStringLength());
}

bool validateBaudRate(int value, SerialParameters& out) {
  static constexpr std::array<int, 9> kRates = {1200, 2400, 4800, 9600, 14400,
                                                19200, 38400, 57600, 115200};
  for (int rate : kRates) {
    // Only an exact match is accepted, so 9601 or 115201 stores 0 and returns false.
    if (value == rate) {
      out.baudRate = value;
      return true;
    }
  }
  out.baudRate = 0;
  summaryLine("An invalid BaudRate of " + std::to_string(value) + " was specified in properties.json");
  summaryLine("  A valid BaudRate must be one of (1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200)");
  summaryLine("  and must match the baud rate used to configure your Device.");
  return false;
}

bool readSerialParameters(const ProfileRef& profile, SerialParameters& out) {
  // Every member is checked, so that one run explains every faulty setting.
  const bool baudValid = validateBaudRate(profileNumber(profile, "BaudRate", -1), out);
  const bool dataValid = validateDataBits(profileNumber(profile, "DataBits", -1), out);
  const bool parityValid = validateParity(profileString(profile, "Parity", ""), out);
  const bool stopValid = validateStopBits(profileNumber(profile, "StopBits", -1), out);
  return baudValid && dataValid && parityValid && stopValid;
}

bool readSingleCableParameters(const ProfileRef& profile, SingleCableParameters& out) {
  // Affixes are not read when any serial member is invalid, so out.prefix and out.suffix stay as
  // the caller left them.
  if (!readSerialParameters(profile, out)) return false;
  return readAffixes(profile, out);
}

std::int32_t parseUsage(const ProfileRef& profile) {
  const std::string text = profileString(profile, "Usage", "");
  // Because hexValue16 keeps only 16 bits, a Usage of "14A00" becomes 0x4A00 and is accepted.
  const std::int32_t usage = hexValue16(text, profile.name);
  if (usage == 0x4A00 || usage == 0x4B00 || usage == 0xA000) return usage;
  trafficLog().error("Unknown usage string " + text);
  return 0;
}

std::string devicePathForPort(const std::string& portName) { return platform::devicePathForPort(portName); }

std::string composePortPath(const ProfileRef& profile, const std::string& portName) {
  std::string port = portName;
  const int windowsPort = profileNumber(profile, "WindowsPort", -1);
  // A WindowsPort of 0, a negative one, or an absent one (default -1) adds nothing. For example,
  // an empty name with WindowsPort 4 becomes "COM4".
  if (port.empty() && windowsPort > 0) port = "COM" + std::to_string(windowsPort);
  return devicePathForPort(port);
}

std::string findVirtualComPort(const std::string& hint) {
  return findPortByName({"ORBUSBVirtualPort", "orbelan_usbcom"}, hint);
}

std::string findServicePortComPort(const std::string& hint) {
  return findPortByName({"ServicePort"}, hint);
}

std::unique_ptr<Device> buildDefaultServicePortDevice(const PropertyStore& store) {
  ServicePortParameters parameters;
  // These fixed settings bypass validation and need no profile. The parity and stop-bit codes are
  // the ones validateParity and validateStopBits would store for Odd and 1.
  parameters.baudRate = 9600;
  parameters.parity = 1;
  parameters.stopBits = 0;
  parameters.dataBits = 7;
  parameters.prefix = 0x53;
  parameters.suffix = 0x03;
  parameters.blockCheck = false;
  parameters.bufferSize = 200000;
  auto device = std::make_unique<ServicePortDevice>(parameters);
  // Looked up again only for the missing-profile line it leaves in the summary log.
  (void)findProfile(store, "ServicePort");
  // An empty hint means the first matching entry's own port is returned, and ServicePort names are
  // searched before the virtual-port names.
  std::string port = findServicePortComPort("");
  if (port.empty()) port = findVirtualComPort("");
  device->setPath(devicePathForPort(port));
  summaryLine("DevicePath: " + device->pathText());
  return device;
}

}  // namespace zentup
