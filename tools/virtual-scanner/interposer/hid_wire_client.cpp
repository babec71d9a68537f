/*
 * Carries each hidapi call of the program to the virtual scanner as wire messages over a
 * ScannerConnection. hid_enumerate and hid_open_path each ask one question on a fresh connection
 * through ask(). An opened device keeps that connection, and hid_write and hid_read_timeout then
 * use it under separate write and read mutexes. Failures with a device go to its lastError;
 * failures without one go to a thread-local text, and hid_error reads either. Each write and read
 * enters a CallOnDevice guard, and these guards together with hid_close feed the process-wide
 * count that wire::overlappingCalls() returns.
 */
#include "interposer/hid_wire_client.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "interposer/scanner_connection.h"
#include "vscanner/hid_wire.h"

namespace wire = zentup::vscanner::wire;
using zentup::Bytes;
using zentup::vscanner::HidInterface;

// The handle hidapi hands out. It holds the connection the interface was opened on, plus an owned
// interface record that the string getters and hid_get_device_info read and hid_close frees.
struct hid_device_ {
  wire::ScannerConnection connection;
  bool nonBlocking = false;
  std::mutex readMutex;
  std::mutex writeMutex;
  // Calls now inside on this device; more than one at once means an overlap.
  std::atomic<int> callsInside{0};
  hid_device_info* info = nullptr;
  std::wstring lastError;
};

namespace {

// Limit for the answers to Enumerate and Open; reads on an opened device use the caller's timeout
// instead.
constexpr int kReplyTimeoutMs = 5000;

// Process-wide and never reset; read by wire::overlappingCalls().
std::atomic<int> overlapping{0};

// One call on a device, from its start to its return.
class CallOnDevice {
 public:
  // fetch_add returns the count before this call, so a nonzero value means another call was still
  // inside. Two concurrent calls add one; three stacked calls add two.
  explicit CallOnDevice(hid_device* device) : device_(device) {
    if (device_->callsInside.fetch_add(1) > 0) overlapping.fetch_add(1);
  }
  // Runs on every return path, including the early -1 returns after the guard is made.
  ~CallOnDevice() { device_->callsInside.fetch_sub(1); }
  CallOnDevice(const CallOnDevice&) = delete;
  CallOnDevice& operator=(const CallOnDevice&) = delete;

 private:
  hid_device* device_;
};

// Closing a device while a call on it is under way overlaps that call.
void countCloseDuringCall(hid_device* device) {
  if (device->callsInside.load() > 0) overlapping.fetch_add(1);
}

// Error text for failures with no device yet (enumerate, open). It is thread_local, so
// hid_error(nullptr) shows this thread's last failure only.
std::wstring& globalError() {
  static thread_local std::wstring error;
  return error;
}

// Each byte becomes one wchar_t, with no UTF-8 decoding. The copy is calloc'd with room for the
// terminator so freeInfo can release it with free; a null result means allocation failed.
wchar_t* copyOf(const std::string& text) {
  const std::wstring wide(text.begin(), text.end());
  auto* copy = static_cast<wchar_t*>(std::calloc(wide.size() + 1, sizeof(wchar_t)));
  if (copy) std::wmemcpy(copy, wide.c_str(), wide.size());
  return copy;
}

char* copyOfText(const std::string& text) {
  auto* copy = static_cast<char*>(std::calloc(text.size() + 1, 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size());
  return copy;
}

// calloc zeroes the record, so next starts null and any field not set here stays zero;
// hid_enumerate links the records.
hid_device_info* infoOf(const HidInterface& hidInterface) {
  auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
  if (!info) return nullptr;
  info->path = copyOfText(hidInterface.path);
  info->vendor_id = hidInterface.vendorId;
  info->product_id = hidInterface.productId;
  info->serial_number = copyOf(hidInterface.serialNumber);
  info->manufacturer_string = copyOf(hidInterface.manufacturer);
  info->product_string = copyOf(hidInterface.product);
  info->usage_page = hidInterface.usagePage;
  info->usage = hidInterface.usage;
  info->interface_number = hidInterface.interfaceNumber;
  info->bus_type = HID_API_BUS_USB;
  return info;
}

// Frees the strings infoOf allocated and the record itself, but not the records after it;
// hid_free_enumeration walks the list.
void freeInfo(hid_device_info* info) {
  std::free(info->path);
  std::free(info->serial_number);
  std::free(info->manufacturer_string);
  std::free(info->product_string);
  std::free(info);
}

enum class Wait { Message, TimedOut, Failed };

// Waits up to `timeoutMs` (negative: for ever) for the next message and reads it whole.
Wait receiveMessage(wire::ScannerConnection& connection, int timeoutMs, wire::Message& message) {
  const wire::Readiness readiness = connection.waitReadable(timeoutMs);
  if (readiness == wire::Readiness::TimedOut) return Wait::TimedOut;
  std::uint8_t header[wire::kHeaderSize];
  if (readiness == wire::Readiness::Failed || !connection.receiveAll(header, sizeof header)) return Wait::Failed;
  // The header is one type byte followed by a four-byte big-endian body length. For example, bytes
  // 00 00 01 02 after the type give 258.
  const std::size_t size = (static_cast<std::size_t>(header[1]) << 24) | (static_cast<std::size_t>(header[2]) << 16) |
                           (static_cast<std::size_t>(header[3]) << 8) | header[4];
  // Checked before resize, so an oversized length never allocates a body buffer.
  if (size > wire::kMaxBodySize) return Wait::Failed;
  message.type = static_cast<wire::MessageType>(header[0]);
  message.body.resize(size);
  return connection.receiveAll(message.body.data(), size) ? Wait::Message : Wait::Failed;
}

// The answer to one question, with the fresh connection it came on.
struct Answer {
  wire::Message message;
  wire::ScannerConnection connection;
};

// Every question uses a new connection, sends one message and takes the first message back. A
// reply of any other type counts as no answer, and the connection is then dropped with the
// optional.
std::optional<Answer> ask(wire::MessageType type, const Bytes& body, wire::MessageType answerType) {
  Answer answer{{}, wire::ScannerConnection::toScanner(globalError())};
  if (!answer.connection.isOpen()) return std::nullopt;
  const bool answered = answer.connection.sendAll(wire::encodeMessage(type, body)) &&
                        receiveMessage(answer.connection, kReplyTimeoutMs, answer.message) == Wait::Message &&
                        answer.message.type == answerType;
  if (!answered) {
    globalError() = L"the virtual scanner did not answer";
    return std::nullopt;
  }
  return answer;
}

// Copies at most maxlen wide characters and always ends the target with a terminator, so longer
// strings are cut. With maxlen 4, L"Scanner" becomes L"Sca". A null source gives an empty string.
int copyString(const wchar_t* source, wchar_t* target, size_t maxlen) {
  if (!target || maxlen == 0) return -1;
  std::wcsncpy(target, source ? source : L"", maxlen);
  target[maxlen - 1] = L'\0';
  return 0;
}

// Records the text on the device when there is one and returns hidapi's failure value.
int unsupported(hid_device* dev, const wchar_t* what) {
  if (dev) dev->lastError = what;
  return -1;
}

}  // namespace

int wire::overlappingCalls() { return overlapping.load(); }

extern "C" {

// The result depends only on wire::connectionsReady(); no scanner is contacted until hid_enumerate
// or hid_open_path.
int HID_API_EXPORT HID_API_CALL hid_init(void) { return wire::connectionsReady() ? 0 : -1; }

int HID_API_EXPORT HID_API_CALL hid_exit(void) { return 0; }

// The scanner filters by the ids. Each returned interface becomes one linked record, and next
// always points at the slot to fill. A failed allocation ends the list early. No answer, or an
// undecodable one, gives null.
struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
  const auto answer = ask(wire::MessageType::Enumerate, wire::encodeEnumerate(vendor_id, product_id),
                          wire::MessageType::Interfaces);
  if (!answer) return nullptr;
  const auto interfaces = wire::decodeInterfaces(answer->message.body);
  if (!interfaces) return nullptr;
  hid_device_info* first = nullptr;
  hid_device_info** next = &first;
  for (const HidInterface& hidInterface : *interfaces) {
    *next = infoOf(hidInterface);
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

// The device keeps the connection the Open question came on, so later writes and reads travel
// where the scanner opened the interface.
HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path) {
  if (!path) return nullptr;
  auto answer = ask(wire::MessageType::Open, Bytes(path, path + std::strlen(path)), wire::MessageType::Opened);
  if (!answer) return nullptr;
  const auto opened = wire::decodeOpened(answer->message.body);
  // An undecodable body and an empty optional interface are both treated as a refusal.
  if (!opened || !*opened) {
    globalError() = L"the virtual scanner refused to open the interface";
    return nullptr;
  }
  auto* device = new hid_device_;
  device->connection = std::move(answer->connection);
  device->info = infoOf(**opened);
  return device;
}

// Opens the first interface whose serial matches, or the first one listed when serial_number is
// null. A failed open moves on to the next entry, and the list is freed whatever the outcome.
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
  // Counted before the lock, so a write that starts while a read waits on the same device counts
  // as overlapping even though the two mutexes let it proceed.
  const CallOnDevice call(dev);
  std::lock_guard lock(dev->writeMutex);
  // At most writeLimit() bytes go in one Write message, and that count is returned, so a longer
  // buffer gives a short write.
  const std::size_t taken = std::min(length, wire::writeLimit());
  if (!dev->connection.sendAll(wire::encodeMessage(wire::MessageType::Write, Bytes(data, data + taken)))) {
    dev->lastError = L"the virtual scanner is gone";
    return -1;
  }
  return static_cast<int>(taken);
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
  if (!dev || !data) return -1;
  const CallOnDevice call(dev);
  // Reads are serialised only among themselves; a write may run alongside.
  std::lock_guard lock(dev->readMutex);
  wire::Message message;
  const Wait result = receiveMessage(dev->connection, milliseconds, message);
  // 0 on timeout, with nothing consumed from the connection.
  if (result == Wait::TimedOut) return 0;
  // Anything but a Report here leaves the stream out of step, so it is handled like a lost
  // scanner.
  if (result == Wait::Failed || message.type != wire::MessageType::Report) {
    dev->lastError = L"the virtual scanner is gone";
    return -1;
  }
  // A report longer than the buffer is cut, and its rest is dropped rather than kept for the next
  // read.
  const std::size_t count = std::min(length, message.body.size());
  std::memcpy(data, message.body.data(), count);
  return static_cast<int>(count);
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length) {
  // Non-blocking mode polls with a zero wait; otherwise the read waits until a message or a
  // failure.
  return hid_read_timeout(dev, data, length, dev && dev->nonBlocking ? 0 : -1);
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device* dev, int nonblock) {
  if (!dev) return -1;
  dev->nonBlocking = nonblock != 0;
  return 0;
}

int HID_API_EXPORT HID_API_CALL hid_send_feature_report(hid_device* dev, const unsigned char*, size_t) {
  return unsupported(dev, L"feature reports are not supported by the virtual scanner");
}

int HID_API_EXPORT HID_API_CALL hid_get_feature_report(hid_device* dev, unsigned char*, size_t) {
  return unsupported(dev, L"feature reports are not supported by the virtual scanner");
}

int HID_API_EXPORT HID_API_CALL hid_get_input_report(hid_device* dev, unsigned char*, size_t) {
  return unsupported(dev, L"input report requests are not supported by the virtual scanner");
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
  if (!dev) return;
  // Counted before freeing, so a close while another thread is inside a call on the device shows
  // in overlappingCalls().
  countCloseDuringCall(dev);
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
  return unsupported(dev, L"indexed strings are not supported by the virtual scanner");
}

HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* dev) {
  // The empty text reads as "Success". A device's lastError keeps its last failure text.
  const std::wstring& error = dev ? dev->lastError : globalError();
  return error.empty() ? L"Success" : error.c_str();
}

HID_API_EXPORT const struct hid_api_version* HID_API_CALL hid_version(void) {
  // Reports the version from the hidapi header this library was built with.
  static const hid_api_version version{HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR, HID_API_VERSION_PATCH};
  return &version;
}

HID_API_EXPORT const char* HID_API_CALL hid_version_str(void) { return HID_API_VERSION_STR; }

}  // extern "C"
