#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/device_lock.h"
#include "platform/host.h"
#include "platform/usb_sysfs.h"
#include "platform/win32/unique_handle.h"

namespace zentup::platform {

struct DeviceLock::Native {
  UniqueHandle mutex;
  UniqueHandle holderMapping;
};

namespace {

constexpr const char* kDevicePrefix = "\\\\.\\";

std::wstring widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string upperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Runs of every session take the same lock: the global namespace first; where this user may
// not create objects there, the session's own.
UniqueHandle namedMutex(const std::string& name) {
  for (const char* space : {"Global\\", "Local\\"}) {
    UniqueHandle mutex(CreateMutexW(nullptr, FALSE, widened(space + name).c_str()));
    if (mutex.valid()) return mutex;
  }
  return UniqueHandle();
}

// The mapping that holds the holder's process id, in the namespace the mutex got.
UniqueHandle holderMapping(const std::string& name) {
  for (const char* space : {"Global\\", "Local\\"}) {
    UniqueHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD),
                                            widened(space + name + "-holder").c_str()));
    if (mapping.valid()) return mapping;
  }
  return UniqueHandle();
}

void writeHolder(HANDLE mapping) {
  if (mapping == nullptr) return;
  if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
    *static_cast<volatile DWORD*>(view) = GetCurrentProcessId();
    UnmapViewOfFile(view);
  }
}

unsigned long readHolder(HANDLE mapping) {
  if (mapping == nullptr) return 0;
  unsigned long holder = 0;
  if (void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
    holder = *static_cast<volatile DWORD*>(view);
    UnmapViewOfFile(view);
  }
  return holder;
}

}  // namespace

std::string deviceLockFolder() { return {}; }

std::string deviceLockKey(const std::string& devicePath, bool hidNode) {
  if (hidNode) {
    const std::string usbDevice = usbDeviceOfHidNode(devicePath);
    return usbDevice.empty() ? devicePath : usbDevice;
  }
  std::string port = devicePath;
  if (port.rfind(kDevicePrefix, 0) == 0) port = port.substr(4);
  return upperCase(port);
}

DeviceLock::DeviceLock() : native_(std::make_unique<Native>()) {}
DeviceLock::~DeviceLock() { release(); }
DeviceLock::DeviceLock(DeviceLock&&) noexcept = default;
DeviceLock& DeviceLock::operator=(DeviceLock&&) noexcept = default;

bool DeviceLock::held() const { return native_ && native_->mutex.valid(); }

void DeviceLock::release() {
  if (!native_) return;
  if (native_->mutex.valid()) ReleaseMutex(native_->mutex.get());
  native_->mutex.reset();
  native_->holderMapping.reset();
}

DeviceLockAttempt DeviceLock::acquire(const std::string& key) {
  release();
  DeviceLockAttempt attempt;
  const std::string name = "zentup-device-" + deviceLockName(key);
  UniqueHandle mutex = namedMutex(name);
  if (!mutex.valid()) {
    attempt.reason = "cannot create the mutex " + name + ": error " + std::to_string(GetLastError());
    return attempt;
  }
  UniqueHandle mapping = holderMapping(name);
  const DWORD waited = WaitForSingleObject(mutex.get(), 0);
  // A mutex whose holder ended without releasing it is handed over as abandoned: it is free.
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    writeHolder(mapping.get());
    native_->mutex = std::move(mutex);
    native_->holderMapping = std::move(mapping);
    attempt.status = DeviceLockStatus::Held;
    return attempt;
  }
  if (waited == WAIT_TIMEOUT) {
    attempt.status = DeviceLockStatus::Taken;
    attempt.holder = readHolder(mapping.get());
    return attempt;
  }
  attempt.reason = "cannot wait for the mutex " + name + ": error " + std::to_string(GetLastError());
  return attempt;
}

}  // namespace zentup::platform
