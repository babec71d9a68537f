#pragma once
// A Device describes one scanner connection before any connection exists: the link kind,
// where the link is, and the parameter records the link needs. It holds no handle and does
// no input or output; streams borrow it. Callers ask for a capability's record through the
// virtual queries and test the answer for null.

#include <cstdint>
#include <memory>
#include <string>

#include "core/payload_type.h"
#include "platform/paths.h"

namespace zentup {

enum DeviceKind : std::int32_t {
  KindSerial = 1,           // SerialDevice, "RS-232"
  KindUsbCom = 2,           // UsbComDevice, "USB/COM"
  KindSingleCable = 3,      // SingleCableDevice, "SC/RS-232"
  KindUsbOem = 4,           // UsbOemDevice, "USB-OEM"
  KindSingleCableCom = 5,   // SingleCableComDevice, "SC-COM"
  KindServicePort = 6,      // ServicePortDevice, "SERVICEPORT"
};

// Serial line settings in the encodings of the platform's serial-port settings.
struct SerialParameters {
  std::int32_t baudRate = 9600;
  std::int32_t parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  std::int32_t stopBits = 0;  // 0 one stop bit, 2 two stop bits
  std::int32_t dataBits = 8;  // 7 or 8
};

struct SingleCableParameters : SerialParameters {
  std::uint8_t prefix = 0;
  std::uint8_t suffix = 0;
  bool blockCheck = false;
};

struct ServicePortParameters : SingleCableParameters {
  std::int32_t bufferSize = 200000;
};

// The serial line options of the command line (-s, -p, -b, -d, -BCC); -1 or 0: not given.
struct LineOverrides {
  std::int32_t stopBits = -1;
  std::int32_t parity = -1;
  std::int32_t baudRate = 0;
  std::int32_t dataBits = 0;
  bool blockCheck = false;
};

// How the update of a kind begins.
enum class UpdateBeginning {
  FirstRecord,     // the first record puts the scanner into update mode
  BeginCommand,    // a begin command (USB-OEM), or the question for the alternative transfer first
  TransferChoice,  // the kind chooses its transfer by the payload (ServicePort)
};

// Copies the line options that were given into the line.
void applyTo(SerialParameters& line, const LineOverrides& overrides);

struct UsbIdentity {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::int32_t usage = 0;
  bool tryOemBulk = true;
  std::string portName;
};

class Device {
 public:
  virtual ~Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  virtual UsbIdentity* usbIdentity() { return nullptr; }
  virtual void setUsbIdentity(std::uint16_t /*vendorId*/, std::uint16_t /*productId*/) {}
  virtual SerialParameters* serialParameters() { return nullptr; }
  virtual void setBaudRate(std::int32_t /*baud*/) {}
  virtual SingleCableParameters* singleCableParameters() { return nullptr; }
  virtual ServicePortParameters* servicePortParameters() { return nullptr; }
  virtual void setServicePortBufferSize(std::int32_t /*size*/) {}

  // What the link kind means for a run, answered by each class (the kind's rules, kept with
  // its device):
  // The payload types its update takes.
  virtual bool takesPayload(UpdateType type) const { return type == UpdateS37; }
  // Whether its payload's first line names the product id the payload is made for.
  virtual bool payloadNamesProductId() const { return false; }
  // Seconds a restarting scanner of the kind takes, on top of the wait asked for (-v).
  virtual int restartSeconds() const { return 10; }
  // A virtual port (on the scanner's own USB interface): its line is fixed at 9600 8N1, and
  // its name may change when the scanner restarts.
  virtual bool isVirtualPort() const { return false; }
  // Whether the kind speaks the RS-232 protocol and takes the ending baud rate (-B).
  virtual bool takesEndingBaud() const { return false; }
  // Copies the command line's line options, as the kind allows: a port of its own takes
  // them, a virtual port keeps 9600 8N1, the ServicePort keeps its line.
  virtual void applyLineOverrides(const LineOverrides& /*overrides*/) {}
  // The ServicePort is asked for its version instead of the IHS query, and has no attached
  // devices.
  virtual bool answersVersionQuery() const { return false; }
  virtual bool mayHaveAttachedDevices() const { return true; }
  // Whether the run notes its USB vendor and product id after the query.
  virtual bool notesUsbIdentity() const { return false; }
  // Whether a ServicePort of its own may carry the alternative transfer.
  virtual bool mayHaveAssociatedServicePort() const { return false; }
  // The payload file is streamed in blocks (kept open) rather than split into records.
  virtual bool streamsPayload() const { return false; }
  virtual UpdateBeginning updateBeginning() const { return UpdateBeginning::FirstRecord; }

  DeviceKind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  void setName(const std::string& name) { name_ = name; }
  const std::string& topModelNumber() const { return topModelNumber_; }
  const std::string& modelName() const { return modelName_; }
  void setModel(const std::string& topModelNumber, const std::string& modelName) {
    topModelNumber_ = topModelNumber;
    modelName_ = modelName;
  }
  std::string pathText() const { return path_; }
  const platform::PathParts& pathParts() const { return pathParts_; }
  void setPath(const std::string& path) {
    path_ = path;
    pathParts_ = platform::splitPath(path);
  }

 protected:
  explicit Device(DeviceKind kind) : kind_(kind) {}

 private:
  std::string name_;
  std::string topModelNumber_;
  std::string modelName_;
  DeviceKind kind_;
  std::string path_;
  platform::PathParts pathParts_;
};

class UsbDevice : public Device {
 public:
  UsbIdentity* usbIdentity() override { return &identity_; }
  void setUsbIdentity(std::uint16_t vendorId, std::uint16_t productId) override {
    identity_.vendorId = vendorId;
    identity_.productId = productId;
  }
  void setPortName(const std::string& portName) { identity_.portName = portName; }

 protected:
  explicit UsbDevice(DeviceKind kind) : Device(kind) {}
  UsbIdentity identity_;
};

class UsbComDevice : public UsbDevice {
 public:
  UsbComDevice() : UsbDevice(KindUsbCom) {}
  SerialParameters* serialParameters() override { return &serial_; }
  void setBaudRate(std::int32_t baud) override { serial_.baudRate = baud; }
  bool isVirtualPort() const override { return true; }
  void applyLineOverrides(const LineOverrides& /*overrides*/) override { serial_ = SerialParameters{9600, 0, 0, 8}; }
  bool notesUsbIdentity() const override { return true; }

 private:
  SerialParameters serial_;
};

class UsbOemDevice : public UsbDevice {
 public:
  UsbOemDevice(std::int32_t usage, bool tryOemBulk) : UsbDevice(KindUsbOem) {
    identity_.usage = usage;
    identity_.tryOemBulk = tryOemBulk;
  }
  bool takesPayload(UpdateType type) const override { return type == UpdateDat; }
  bool payloadNamesProductId() const override { return true; }
  // A USB-OEM scanner takes a second longer to restart.
  int restartSeconds() const override { return 11; }
  bool notesUsbIdentity() const override { return true; }
  bool mayHaveAssociatedServicePort() const override { return true; }
  UpdateBeginning updateBeginning() const override { return UpdateBeginning::BeginCommand; }
};

class SerialDevice : public Device {
 public:
  explicit SerialDevice(const SerialParameters& serial) : Device(KindSerial), serial_(serial) {}
  SerialParameters* serialParameters() override { return &serial_; }
  void setBaudRate(std::int32_t baud) override { serial_.baudRate = baud; }
  bool takesEndingBaud() const override { return true; }
  void applyLineOverrides(const LineOverrides& overrides) override { applyTo(serial_, overrides); }

 private:
  SerialParameters serial_;
};

// The two single-cable links carry the same record; they are siblings, not one a kind of
// the other, so that neither can be mistaken for the other by its class.
class SingleCableDevice : public Device {
 public:
  explicit SingleCableDevice(const SingleCableParameters& parameters)
      : Device(KindSingleCable), parameters_(parameters) {}
  SerialParameters* serialParameters() override { return &parameters_; }
  void setBaudRate(std::int32_t baud) override { parameters_.baudRate = baud; }
  SingleCableParameters* singleCableParameters() override { return &parameters_; }
  bool takesEndingBaud() const override { return true; }
  void applyLineOverrides(const LineOverrides& overrides) override {
    applyTo(parameters_, overrides);
    parameters_.blockCheck = overrides.blockCheck;
  }

 private:
  SingleCableParameters parameters_;
};

class SingleCableComDevice : public Device {
 public:
  explicit SingleCableComDevice(const SingleCableParameters& parameters)
      : Device(KindSingleCableCom), parameters_(parameters) {}
  SerialParameters* serialParameters() override { return &parameters_; }
  void setBaudRate(std::int32_t baud) override { parameters_.baudRate = baud; }
  SingleCableParameters* singleCableParameters() override { return &parameters_; }
  bool isVirtualPort() const override { return true; }
  bool takesEndingBaud() const override { return true; }
  // The line of a virtual port is fixed; the frame's prefix, suffix and block check stay.
  void applyLineOverrides(const LineOverrides& /*overrides*/) override {
    static_cast<SerialParameters&>(parameters_) = SerialParameters{9600, 0, 0, 8};
  }
  bool notesUsbIdentity() const override { return true; }

 private:
  SingleCableParameters parameters_;
};

class ServicePortDevice : public Device {
 public:
  explicit ServicePortDevice(const ServicePortParameters& parameters)
      : Device(KindServicePort), parameters_(parameters) {}
  SerialParameters* serialParameters() override { return &parameters_; }
  void setBaudRate(std::int32_t baud) override { parameters_.baudRate = baud; }
  SingleCableParameters* singleCableParameters() override { return &parameters_; }
  ServicePortParameters* servicePortParameters() override { return &parameters_; }
  void setServicePortBufferSize(std::int32_t size) override { parameters_.bufferSize = size; }
  bool takesPayload(UpdateType type) const override { return type != UpdateUnknown; }
  // A ServicePort scanner takes thirty seconds to restart.
  int restartSeconds() const override { return 30; }
  bool isVirtualPort() const override { return true; }
  bool answersVersionQuery() const override { return true; }
  bool mayHaveAttachedDevices() const override { return false; }
  bool streamsPayload() const override { return true; }
  UpdateBeginning updateBeginning() const override { return UpdateBeginning::TransferChoice; }

 private:
  ServicePortParameters parameters_;
};

// The run's device, owned; emptied (destroying the device) by the exit path.
using DeviceHolder = std::unique_ptr<Device>;

// "Path: " + path as an information line of the traffic log, for USB devices only.
void logUsbDevicePath(Device& device);

}  // namespace zentup
