// A stand-in hidapi.dll for the Windows program: put beside zentup.exe in place of the real
// library, it sends the program's HID calls to a virtual scanner over a TCP connection to the
// address in ZENTUP_VIRTUAL_HID_TCP ("127.0.0.1:<port>"), with the messages the Linux
// interposer sends over its Unix socket. The program itself knows nothing of it: it exports
// the hidapi functions the program imports (and harmless versions of the rest).
//
// Every enumeration and every opened interface uses a connection of its own. hid_write
// sends one Write message and returns at once; the scanner pushes input reports whenever it
// answers, and hid_read_timeout waits for the next one.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <optional>
#include <string>

#include "vscanner/hid_wire.h"

namespace wire = zentup::vscanner::wire;
using zentup::Bytes;
using zentup::vscanner::HidInterface;

// The handle hidapi hands out here. It owns a connected TCP socket, closed in hid_close, and an
// owned interface record. Unlike the Linux client, it keeps no count of overlapping calls.
struct hid_device_ {
  SOCKET socket = INVALID_SOCKET;
  bool nonBlocking = false;
  std::mutex readMutex;
  std::mutex writeMutex;
  hid_device_info* info = nullptr;
  std::wstring lastError;
};

namespace {

// Limit for the answers to Enumerate and Open; reads on an opened device use the caller's timeout
// instead.
constexpr int kReplyTimeoutMs = 5000;

// Error text for failures with no device yet. It is thread_local, so hid_error(nullptr) shows only
// this thread's last connect, enumerate or open failure.
std::wstring& globalError() {
  static thread_local std::wstring error;
  return error;
}

// Each byte becomes one wchar_t, with no UTF-8 decoding.
std::wstring widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// calloc'd with room for the terminator, so freeInfo can release it with free; null when
// allocation fails.
wchar_t* copyOf(const std::string& text) {
  const std::wstring wide = widened(text);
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
hid_device_info* infoOf(const HidInterface& scannerInterface) {
  auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
  if (!info) return nullptr;
  info->path = copyOfText(scannerInterface.path);
  info->vendor_id = scannerInterface.vendorId;
  info->product_id = scannerInterface.productId;
  info->serial_number = copyOf(scannerInterface.serialNumber);
  info->manufacturer_string = copyOf(scannerInterface.manufacturer);
  info->product_string = copyOf(scannerInterface.product);
  info->usage_page = scannerInterface.usagePage;
  info->usage = scannerInterface.usage;
  info->interface_number = scannerInterface.interfaceNumber;
  info->bus_type = HID_API_BUS_USB;
  return info;
}

// Winsock, started once for the life of the DLL's user.
bool socketsReady() {
  // The lambda runs once, on first use, under the guarded initialisation of a function-local
  // static. Its result is kept either way, so a failed WSAStartup is not retried.
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

// "127.0.0.1:<port>" from the environment; none when unset or malformed.
std::optional<sockaddr_in> scannerAddress() {
  // Read on every connect, so the address is the one in the environment at that moment.
  const char* text = std::getenv(wire::kTcpVariable);
  if (!text) return std::nullopt;
  const std::string address(text);
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  // atoi gives 0 for a non-number, which the range check rejects. The host must be a numeric IPv4
  // address because inet_pton is given AF_INET, so a name such as "localhost" yields nullopt.
  const int port = std::atoi(address.c_str() + colon + 1);
  if (port <= 0 || port > 0xFFFF ||
      inet_pton(AF_INET, address.substr(0, colon).c_str(), &socketAddress.sin_addr) != 1) {
    return std::nullopt;
  }
  socketAddress.sin_port = htons(static_cast<u_short>(port));
  return socketAddress;
}

// Each call makes a new TCP connection, and the caller owns the returned socket. On failure the
// reason is left in this thread's globalError().
SOCKET connectToScanner() {
  const std::optional<sockaddr_in> address = scannerAddress();
  if (!address || !socketsReady()) {
    globalError() = L"no virtual scanner: ZENTUP_VIRTUAL_HID_TCP is not set";
    return INVALID_SOCKET;
  }
  const SOCKET connection = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (connection != INVALID_SOCKET &&
      ::connect(connection, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
    // Every message is small and waited for: none may sit in the send buffer.
    const BOOL on = TRUE;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return connection;
  }
  globalError() = L"cannot reach the virtual scanner";
  // A socket that was made but did not connect is closed here, so a failure never hands back
  // anything to close.
  if (connection != INVALID_SOCKET) ::closesocket(connection);
  return INVALID_SOCKET;
}

// send may take only part of the buffer, so this loops until every byte is out. A return of 0 or
// SOCKET_ERROR means the scanner is gone.
bool sendAll(SOCKET connection, const Bytes& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const int count = ::send(connection, reinterpret_cast<const char*>(bytes.data() + sent),
                             static_cast<int>(bytes.size() - sent), 0);
    if (count <= 0) return false;
    sent += static_cast<std::size_t>(count);
  }
  return true;
}

// A recv of 0 means the scanner closed the connection, so a message cut short counts as failed
// rather than as partial data.
bool receiveAll(SOCKET connection, std::uint8_t* data, std::size_t size) {
  std::size_t received = 0;
  while (received < size) {
    const int count = ::recv(connection, reinterpret_cast<char*>(data + received), static_cast<int>(size - received), 0);
    if (count <= 0) return false;
    received += static_cast<std::size_t>(count);
  }
  return true;
}

enum class Wait { Message, TimedOut, Failed };

// Waits up to `timeoutMs` (negative: for ever) for the next message and reads it whole.
Wait receiveMessage(SOCKET connection, int timeoutMs, wire::Message& message) {
  // A connection closed by the scanner also polls as ready; the header read then fails and gives
  // Wait::Failed.
  WSAPOLLFD readable{connection, POLLRDNORM, 0};
  const int ready = WSAPoll(&readable, 1, timeoutMs);
  if (ready == 0) return Wait::TimedOut;
  std::uint8_t header[wire::kHeaderSize];
  if (ready < 0 || !receiveAll(connection, header, sizeof header)) return Wait::Failed;
  // Type byte first, then a four-byte big-endian body length. For example, bytes 00 00 01 02 after
  // the type give 258.
  const std::size_t size = (static_cast<std::size_t>(header[1]) << 24) | (static_cast<std::size_t>(header[2]) << 16) |
                           (static_cast<std::size_t>(header[3]) << 8) | header[4];
  // Checked before resize, so an oversized length never allocates a body buffer.
  if (size > wire::kMaxBodySize) return Wait::Failed;
  message.type = static_cast<wire::MessageType>(header[0]);
  message.body.resize(size);
  return receiveAll(connection, message.body.data(), size) ? Wait::Message : Wait::Failed;
}

// One question and its answer on a fresh connection; the connection is handed back open
// in `keep` when the caller wants to keep it.
std::optional<wire::Message> ask(wire::MessageType type, const Bytes& body, wire::MessageType answerType,
                                 SOCKET* keep) {
  // Every question uses a new connection. A reply of any type other than answerType counts as no
  // answer.
  const SOCKET connection = connectToScanner();
  if (connection == INVALID_SOCKET) return std::nullopt;
  wire::Message answer;
  const bool answered = sendAll(connection, wire::encodeMessage(type, body)) &&
                        receiveMessage(connection, kReplyTimeoutMs, answer) == Wait::Message &&
                        answer.type == answerType;
  // Only an answered question hands the socket over. In every other case it is closed here, so
  // hid_open_path holds a socket exactly when the optional has a value.
  if (answered && keep) {
    *keep = connection;
  } else {
    ::closesocket(connection);
  }
  if (!answered) globalError() = L"the virtual scanner did not answer";
  return answered ? std::optional<wire::Message>(answer) : std::nullopt;
}

// Copies at most maxlen wide characters and always terminates, cutting longer strings: with maxlen
// 4, L"Scanner" becomes L"Sca". A null source gives an empty string.
int copyString(const wchar_t* source, wchar_t* target, size_t maxlen) {
  if (!target || maxlen == 0) return -1;
  std::wcsncpy(target, source ? source : L"", maxlen);
  target[maxlen - 1] = L'\0';
  return 0;
}

// Frees the strings infoOf allocated and the record, not the records after it;
// hid_free_enumeration walks the list.
void freeInfo(hid_device_info* info) {
  std::free(info->path);
  std::free(info->serial_number);
  std::free(info->manufacturer_string);
  std::free(info->product_string);
  std::free(info);
}

// Records the text on the device when there is one and returns hidapi's failure value.
int unsupported(hid_device* dev, const wchar_t* what) {
  if (dev) dev->lastError = what;
  return -1;
}

}  // namespace

extern "C" {

// Only starts Winsock. The address variable is first read at hid_enumerate or hid_open_path, so a
// missing or malformed address fails there.
int HID_API_EXPORT HID_API_CALL hid_init(void) { return socketsReady() ? 0 : -1; }

int HID_API_EXPORT HID_API_CALL hid_exit(void) { return 0; }

// No keep pointer is passed, so ask closes the connection once the list has arrived. The scanner
// filters by the ids, and each interface becomes one linked record. A failed allocation ends the
// list early.
struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
  const auto answer = ask(wire::MessageType::Enumerate, wire::encodeEnumerate(vendor_id, product_id),
                          wire::MessageType::Interfaces, nullptr);
  if (!answer) return nullptr;
  const auto interfaces = wire::decodeInterfaces(answer->body);
  if (!interfaces) return nullptr;
  hid_device_info* first = nullptr;
  hid_device_info** next = &first;
  for (const HidInterface& scannerInterface : *interfaces) {
    *next = infoOf(scannerInterface);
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

// The socket the Open question came on is kept, so the device's writes and reads travel where the
// scanner opened the interface.
HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path) {
  if (!path) return nullptr;
  SOCKET connection = INVALID_SOCKET;
  const auto answer =
      ask(wire::MessageType::Open, Bytes(path, path + std::strlen(path)), wire::MessageType::Opened, &connection);
  if (!answer) return nullptr;
  const auto opened = wire::decodeOpened(answer->body);
  // An undecodable body and an empty optional are both a refusal. The socket ask handed over is
  // closed before returning.
  if (!opened || !*opened) {
    ::closesocket(connection);
    globalError() = L"the virtual scanner refused to open the scannerInterface";
    return nullptr;
  }
  auto* device = new hid_device_;
  device->socket = connection;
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

// Only the write mutex is held, so a read may wait on the same socket meanwhile.
int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data, size_t length) {
  if (!dev || !data || length == 0) return -1;
  std::lock_guard lock(dev->writeMutex);
  // The whole buffer goes in one Write message, and the returned count is always the full length.
  if (!sendAll(dev->socket, wire::encodeMessage(wire::MessageType::Write, Bytes(data, data + length)))) {
    dev->lastError = L"the virtual scanner is gone";
    return -1;
  }
  return static_cast<int>(length);
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
  if (!dev || !data) return -1;
  // Reads are serialised among themselves only; a write may run alongside.
  std::lock_guard lock(dev->readMutex);
  wire::Message message;
  const Wait result = receiveMessage(dev->socket, milliseconds, message);
  // 0 on timeout, with nothing consumed from the socket.
  if (result == Wait::TimedOut) return 0;
  // Anything but a Report leaves the stream out of step, so it is handled like a lost scanner.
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
  // The socket is closed before the record and handle are freed; the handle must not be used
  // afterwards.
  if (!dev) return;
  ::closesocket(dev->socket);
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
  // Reports the version from the hidapi header this DLL was built with.
  static const hid_api_version version{HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR, HID_API_VERSION_PATCH};
  return &version;
}

HID_API_EXPORT const char* HID_API_CALL hid_version_str(void) { return HID_API_VERSION_STR; }

}  // extern "C"
