/*
 * Opens, suspends and closes one device's connection, either a serial port or a HID device chosen
 * by usage, and starts the reader thread once an open succeeds. The constructor takes a reference
 * on the HID library and reads the debug and suspend settings quietly. The destructor closes the
 * stream and releases the library again. close shuts the signal gate, stops the reader and pauses
 * before dropping the reader wake-up, then releases the device. hidDevice_ is replaced only while
 * holding hidCalls_.
 */
#include "transport/device_stream.h"

#include <chrono>

#include "config/property_store.h"
#include "config/time_scale.h"
#include "logging/process_logs.h"
#include "logging/profiler.h"
#include "transport/hid_discovery.h"

namespace zentup {

namespace {

// Passed to openHidByUsage for flash opens instead of the device's own usage.
constexpr int kFlashUsage = 0xA000;
constexpr std::chrono::milliseconds kPauseAfterReaderStop{1000};
constexpr std::chrono::milliseconds kSuspendSettle{1};

// A device without serial parameters gets a SerialLine with its default settings.
platform::SerialLine serialLineOf(Device& device) {
  platform::SerialLine line;
  if (const SerialParameters* serial = device.serialParameters()) {
    line.baudRate = serial->baudRate;
    line.parity = serial->parity;
    line.stopBits = serial->stopBits;
    line.dataBits = serial->dataBits;
  }
  return line;
}

void logFlashDevicePath(const std::string& path) {
  Logger& log = trafficLog();
  log.writeToFile(timeStamp());
  log << "Device Path: " << path;
  log.endLine();
}

}  // namespace

DeviceStream::DeviceStream(Device& device) : device_(device) {
  acquireHidLibrary();
  PropertyStore& store = propertyStore();
  QuietReads quiet(store);
  threadingDebug_ = getBool(store, "dev.threading_debug", false);
  // A value below 1 turns Suspend into a no-op.
  suspendMs_ = getNumber(store, "suspend_ms", 1);
}

DeviceStream::~DeviceStream() {
  close();
  releaseHidLibrary();
}

std::string DeviceStream::ScannerEndpointOpen() {
  profiler().Enter("DeviceStream::ScannerEndpointOpen");
  const Outcome outcome = openEndpoint(false);
  profiler().Exit("DeviceStream::ScannerEndpointOpen");
  return outcome.message;
}

Outcome DeviceStream::FlashEndpointOpen() {
  profiler().Enter("DeviceStream::FlashEndpointOpen");
  Outcome outcome = openEndpoint(true);
  profiler().Exit("DeviceStream::FlashEndpointOpen");
  return outcome;
}

Outcome DeviceStream::openEndpoint(bool flash) {
  writeReaderTrace();
  // Starts as the improper-device outcome, which is returned when the device is neither a
  // serial-port kind nor KindUsbOem.
  Outcome outcome{kOutcomeImproperDevice, kImproperDeviceText};
  if (flash) logFlashDevicePath(device_.pathText());
  if (device_.isSerialPortKind()) {
    outcome = openSerialPort();
  } else if (device_.kind() == KindUsbOem) {
    const UsbIdentity* identity = device_.usbIdentity();
    // For a scanner open, a USB device without an identity is opened with usage 0.
    const int usage = flash ? kFlashUsage : (identity != nullptr ? identity->usage : 0);
    outcome = openHidByUsage(*this, usage);
  }
  // The reader thread is started only after a successful open; a failed open leaves no reader
  // running.
  if (outcome.succeeded()) launch_read_thread_windows();
  return outcome;
}

Outcome DeviceStream::openSerialPort() {
  // A port or HID handle still held is closed first, which also stops any running reader.
  if (holdsDevice()) close();
  // KindSingleCable selects GatherUntilFull; every other serial-port kind selects
  // FirstByteThenWaiting.
  const auto timing = device_.kind() == KindSingleCable ? platform::ReadTiming::GatherUntilFull
                                                        : platform::ReadTiming::FirstByteThenWaiting;
  const platform::SerialOpenResult result =
      serialPort_.open(device_.pathText(), serialLineOf(device_), timing);
  switch (result.status) {
    case platform::SerialOpenStatus::Opened: return {};
    case platform::SerialOpenStatus::OpenFailed:
      return {kOutcomeOpenFailed, "CreateFile error: " + std::to_string(result.errorCode)};
    case platform::SerialOpenStatus::SettingsFailed:
      return {kOutcomeCommState, "Error getting comm state."};
    case platform::SerialOpenStatus::TimeoutsFailed:
      return {kOutcomeCommTimeouts, "Error setting comm timeouts."};
  }
  // Reached only for a status outside the listed ones, which is reported like an open failure.
  return {kOutcomeOpenFailed, "CreateFile error: " + std::to_string(result.errorCode)};
}

bool DeviceStream::holdsDevice() const { return serialPort_.isOpen() || hidDevice_ != nullptr; }

void DeviceStream::adoptHidDevice(HidDeviceHandle device) {
  // hidCalls_ keeps the handle from being replaced while other code holding the same lock uses it.
  std::lock_guard<std::mutex> calls(hidCalls_);
  hidDevice_ = std::move(device);
}

void DeviceStream::releaseDevice() {
  {
    std::lock_guard<std::mutex> calls(hidCalls_);
    hidDevice_.reset();
  }
  // The serial port is closed after the HID lock has been released.
  serialPort_.close();
}

std::string DeviceStream::close() {
  signals_.closeGate();
  if (readerEventsCreated_) {
    stopReader();
    // The one-second pause passes through scaledPause, and readerWakeUp_ is dropped only after it.
    // Without reader events, close skips both and goes straight to releasing the device.
    std::this_thread::sleep_for(scaledPause(kPauseAfterReaderStop));
    readerWakeUp_.reset();
    readerEventsCreated_ = false;
  }
  releaseDevice();
  clearActiveStream();
  writeReaderTrace();
  // Always returns the empty text, whatever happened during release.
  return {};
}

void DeviceStream::halt() {
  profiler().Enter("DeviceStream::halt");
  stopReader();
  writeReaderTrace();
  std::this_thread::sleep_for(scaledPause(kPauseAfterReaderStop));
  profiler().Exit("DeviceStream::halt");
}

void DeviceStream::Suspend(bool suspend) {
  if (suspendMs_ < 1) return;
  writeReaderTrace();
  Logger& log = trafficLog();
  if (threadingDebug_) {
    log.writeToFile(timeStamp());
    log << "Enter Suspend(" << (suspend ? 1 : 0) << ")";
    log.endLine();
  }
  // The flag is set before the wake-up signal, so a reader woken next already sees the new state.
  signals_.setSuspended(suspend);
  // A reader waiting for its first byte goes to sleep at once.
  if (suspend && readerWakeUp_) readerWakeUp_->signal();
  // A fixed 1 ms pause after the change; unlike the pause after stopping the reader, it is not
  // scaled.
  std::this_thread::sleep_for(kSuspendSettle);
  writeReaderTrace();
  if (threadingDebug_) {
    log.writeToFile(timeStamp());
    log << "Exit Suspend()";
    log.endLine();
  }
}

}  // namespace zentup
