// A stand-in for the hidapi library, preloaded into the program (LD_PRELOAD) so that its
// HID calls reach a virtual scanner over the Unix socket named by ZENTUP_VIRTUAL_HID instead
// of real hardware. The program itself knows nothing of it.
//
// Every enumeration and every opened interface uses a connection of its own. hid_write
// sends one Write message and returns at once; the scanner pushes input reports whenever it
// answers, and hid_read_timeout waits for the next one. The real library's calls on one
// device must not overlap (its hidraw backend replaces the device's error text in each), so
// the interposer counts every call on a device that begins while another call on it is still
// under way (zentup_virtual_hid_overlapping_calls); it carries on all the same.

#include <hidapi/hidapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <optional>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "vscanner/hid_wire.h"

namespace wire = zentup::vscanner::wire;
using zentup::Bytes;
using zentup::vscanner::HidInterface;

struct hid_device_ {
  int fd = -1;
  bool nonBlocking = false;
  std::mutex readMutex;
  std::mutex writeMutex;
  std::atomic<int> callsInside{0};
  hid_device_info* info = nullptr;
  std::wstring lastError;
};

namespace {

constexpr int kReplyTimeoutMs = 5000;

std::atomic<int> overlappingCalls{0};

// One call on a device, from its start to its return.
class CallOnDevice {
 public:
  explicit CallOnDevice(hid_device* device) : device_(device) {
    if (device_->callsInside.fetch_add(1) > 0) overlappingCalls.fetch_add(1);
  }
  ~CallOnDevice() { device_->callsInside.fetch_sub(1); }
  CallOnDevice(const CallOnDevice&) = delete;
  CallOnDevice& operator=(const CallOnDevice&) = delete;

 private:
  hid_device* device_;
};

std::wstring& globalError() {
  static thread_local std::wstring error;
  return error;
}

std::wstring widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

wchar_t* copyOf(const std::string& text) {
  const std::wstring wide = widened(text);
  auto* copy = static_cast<wchar_t*>(std::calloc(wide.size() + 1, sizeof(wchar_t)));
  if (copy) std::wmemcpy(copy, wide.c_str(), wide.size());
  return copy;
}

hid_device_info* infoOf(const HidInterface& interface) {
  auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
  if (!info) return nullptr;
  info->path = strdup(interface.path.c_str());
  info->vendor_id = interface.vendorId;
  info->product_id = interface.productId;
  info->serial_number = copyOf(interface.serialNumber);
  info->manufacturer_string = copyOf(interface.manufacturer);
  info->product_string = copyOf(interface.product);
  info->usage_page = interface.usagePage;
  info->usage = interface.usage;
  info->interface_number = interface.interfaceNumber;
  info->bus_type = HID_API_BUS_USB;
  return info;
}

int connectToScanner() {
  const char* path = std::getenv(wire::kSocketVariable);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (!path || std::strlen(path) == 0 || std::strlen(path) >= sizeof address.sun_path) {
    globalError() = L"no virtual scanner: ZENTUP_VIRTUAL_HID is not set";
    return -1;
  }
  std::strcpy(address.sun_path, path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  globalError() = L"cannot reach the virtual scanner";
  if (fd >= 0) ::close(fd);
  return -1;
}

// The most one write takes: everything, unless the write limit variable says otherwise.
std::size_t writeLimit() {
  const char* limit = std::getenv(wire::kWriteLimitVariable);
  if (!limit || *limit == '\0') return static_cast<std::size_t>(-1);
  return std::strtoul(limit, nullptr, 10);
}

bool sendAll(int fd, const Bytes& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    sent += static_cast<std::size_t>(count);
  }
  return true;
}

bool receiveAll(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t received = 0;
  while (received < size) {
    const ssize_t count = ::recv(fd, data + received, size - received, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    received += static_cast<std::size_t>(count);
  }
  return true;
}

enum class Wait { Message, TimedOut, Failed };

// Waits up to `timeoutMs` (negative: for ever) for the next message and reads it whole.
Wait receiveMessage(int fd, int timeoutMs, wire::Message& message) {
  pollfd readable{fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&readable, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return Wait::TimedOut;
  std::uint8_t header[wire::kHeaderSize];
  if (ready < 0 || !receiveAll(fd, header, sizeof header)) return Wait::Failed;
  const std::size_t size = (static_cast<std::size_t>(header[1]) << 24) | (static_cast<std::size_t>(header[2]) << 16) |
                           (static_cast<std::size_t>(header[3]) << 8) | header[4];
  if (size > wire::kMaxBodySize) return Wait::Failed;
  message.type = static_cast<wire::MessageType>(header[0]);
  message.body.resize(size);
  return receiveAll(fd, message.body.data(), size) ? Wait::Message : Wait::Failed;
}

// One question and its answer on a fresh connection; the connection is handed back open
// in `fd` when the caller wants to keep it.
std::optional<wire::Message> ask(wire::MessageType type, const Bytes& body, wire::MessageType answerType, int* keep) {
  const int fd = connectToScanner();
  if (fd < 0) return std::nullopt;
  wire::Message answer;
  const bool answered = sendAll(fd, wire::encodeMessage(type, body)) &&
                        receiveMessage(fd, kReplyTimeoutMs, answer) == Wait::Message && answer.type == answerType;
  if (answered && keep) {
    *keep = fd;
  } else {
    ::close(fd);
  }
  if (!answered) globalError() = L"the virtual scanner did not answer";
  return answered ? std::optional<wire::Message>(answer) : std::nullopt;
}

int copyString(const wchar_t* source, wchar_t* target, size_t maxlen) {
  if (!target || maxlen == 0) return -1;
  std::wcsncpy(target, source ? source : L"", maxlen);
  target[maxlen - 1] = L'\0';
  return 0;
}

void freeInfo(hid_device_info* info) {
  std::free(info->path);
  std::free(info->serial_number);
  std::free(info->manufacturer_string);
  std::free(info->product_string);
  std::free(info);
}

}  // namespace

extern "C" {

// Lets a test tell that the interposer, not the real library, is in place.
int zentup_virtual_hid_interposer_active(void) { return 1; }

// How many calls on a device began while another call on the same device was under way,
// since the process started.
int zentup_virtual_hid_overlapping_calls(void) { return overlappingCalls.load(); }

int HID_API_EXPORT HID_API_CALL hid_init(void) { return 0; }

int HID_API_EXPORT HID_API_CALL hid_exit(void) { return 0; }

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
  const auto answer = ask(wire::MessageType::Enumerate, wire::encodeEnumerate(vendor_id, product_id),
                          wire::MessageType::Interfaces, nullptr);
  if (!answer) return nullptr;
  const auto interfaces = wire::decodeInterfaces(answer->body);
  if (!interfaces) return nullptr;
  hid_device_info* first = nullptr;
  hid_device_info** next = &first;
  for (const HidInterface& interface : *interfaces) {
    *next = infoOf(interface);
    if (!*next) break;
    next = &(*next)->next;
  }
  return first;
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs) {
  while (devs) {
    hid_device_info* next = devs->next;
    freeInfo(devs);
    devs = next;
  }
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path) {
  if (!path) return nullptr;
  int fd = -1;
  const auto answer = ask(wire::MessageType::Open, Bytes(path, path + std::strlen(path)), wire::MessageType::Opened, &fd);
  if (!answer) return nullptr;
  const auto opened = wire::decodeOpened(answer->body);
  if (!opened || !*opened) {
    ::close(fd);
    globalError() = L"the virtual scanner refused to open the interface";
    return nullptr;
  }
  auto* device = new hid_device_;
  device->fd = fd;
  device->info = infoOf(**opened);
  return device;
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open(unsigned short vendor_id, unsigned short product_id,
                                                 const wchar_t* serial_number) {
  hid_device_info* list = hid_enumerate(vendor_id, product_id);
  hid_device* device = nullptr;
  for (hid_device_info* each = list; each && !device; each = each->next) {
    if (!serial_number || std::wcscmp(serial_number, each->serial_number) == 0) device = hid_open_path(each->path);
  }
  hid_free_enumeration(list);
  return device;
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data, size_t length) {
  if (!dev || !data || length == 0) return -1;
  const CallOnDevice call(dev);
  std::lock_guard lock(dev->writeMutex);
  const std::size_t taken = std::min(length, writeLimit());
  if (!sendAll(dev->fd, wire::encodeMessage(wire::MessageType::Write, Bytes(data, data + taken)))) {
    dev->lastError = L"the virtual scanner is gone";
    return -1;
  }
  return static_cast<int>(taken);
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
  if (!dev || !data) return -1;
  const CallOnDevice call(dev);
  std::lock_guard lock(dev->readMutex);
  wire::Message message;
  const Wait result = receiveMessage(dev->fd, milliseconds, message);
  if (result == Wait::TimedOut) return 0;
  if (result == Wait::Failed || message.type != wire::MessageType::Report) {
    dev->lastError = L"the virtual scanner is gone";
    return -1;
  }
  const std::size_t count = std::min(length, message.body.size());
  std::memcpy(data, message.body.data(), count);
  return static_cast<int>(count);
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length) {
  return hid_read_timeout(dev, data, length, dev && dev->nonBlocking ? 0 : -1);
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device* dev, int nonblock) {
  if (!dev) return -1;
  dev->nonBlocking = nonblock != 0;
  return 0;
}

int HID_API_EXPORT HID_API_CALL hid_send_feature_report(hid_device* dev, const unsigned char*, size_t) {
  if (dev) dev->lastError = L"feature reports are not supported by the virtual scanner";
  return -1;
}

int HID_API_EXPORT HID_API_CALL hid_get_feature_report(hid_device* dev, unsigned char*, size_t) {
  if (dev) dev->lastError = L"feature reports are not supported by the virtual scanner";
  return -1;
}

int HID_API_EXPORT HID_API_CALL hid_get_input_report(hid_device* dev, unsigned char*, size_t) {
  if (dev) dev->lastError = L"input report requests are not supported by the virtual scanner";
  return -1;
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
  if (!dev) return;
  if (dev->callsInside.load() > 0) overlappingCalls.fetch_add(1);
  ::close(dev->fd);
  if (dev->info) freeInfo(dev->info);
  delete dev;
}

int HID_API_EXPORT_CALL hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  return dev && dev->info ? copyString(dev->info->manufacturer_string, string, maxlen) : -1;
}

int HID_API_EXPORT_CALL hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  return dev && dev->info ? copyString(dev->info->product_string, string, maxlen) : -1;
}

int HID_API_EXPORT_CALL hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  return dev && dev->info ? copyString(dev->info->serial_number, string, maxlen) : -1;
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_get_device_info(hid_device* dev) {
  return dev ? dev->info : nullptr;
}

int HID_API_EXPORT_CALL hid_get_indexed_string(hid_device* dev, int, wchar_t*, size_t) {
  if (dev) dev->lastError = L"indexed strings are not supported by the virtual scanner";
  return -1;
}

HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* dev) {
  const std::wstring& error = dev ? dev->lastError : globalError();
  return error.empty() ? L"Success" : error.c_str();
}

HID_API_EXPORT const struct hid_api_version* HID_API_CALL hid_version(void) {
  static const hid_api_version version{HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR, HID_API_VERSION_PATCH};
  return &version;
}

HID_API_EXPORT const char* HID_API_CALL hid_version_str(void) { return HID_API_VERSION_STR; }

}  // extern "C"
