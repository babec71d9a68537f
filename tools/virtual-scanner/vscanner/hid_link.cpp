/*
 * Serves a fixed list of HID interfaces to clients over a Unix stream socket and, optionally, a
 * loopback TCP listener, all driven by one poll loop on the link's own thread. The owner calls
 * open() to bind the listeners, then start() to run run(), and stop() (also called by the
 * destructor) to wake the loop, join it and close everything. Incoming bytes pass through each
 * connection's assembler into handle(), which answers Enumerate and Open at once and turns Write
 * reports into requests on the shared ScannerState. Their answers wait in answers_ until sendDue()
 * sends them as 64-byte Report messages, and unsent bytes stay in each connection's output buffer
 * for a later pass.
 */
#include "vscanner/hid_link.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zentup::vscanner {
namespace {

constexpr std::size_t kReadSize = 4096;
constexpr std::uint8_t kUnnumberedReport = 0x00;

// The process id plus a per-process counter give each call a distinct name, so several links in
// one process or several processes do not collide; the counter is atomic so concurrent calls also
// differ.
std::string freshSocketPath() {
  static std::atomic<int> counter{0};
  const std::string name = "zentup-virtual-hid-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".sock";
  return (std::filesystem::temp_directory_path() / name).string();
}

// A socket file left behind by an earlier run would make bind fail.
void removeStaleSocket(const std::string& path) {
  struct stat status {};
  // lstat does not follow a symlink, and only a socket is removed; any other file at the path is
  // left alone and bind then fails with its own error.
  if (::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) ::unlink(path.c_str());
}

// Input reports of a piece of answer: 64 bytes each, the last one padded with zeros.
std::vector<Bytes> reportsOf(const Bytes& bytes) {
  std::vector<Bytes> reports;
  // Example: 130 bytes give reports carrying 64, 64 and 2 bytes, the last padded to 64; empty
  // input gives no reports at all.
  for (std::size_t start = 0; start < bytes.size(); start += kHidReportSize) {
    const std::size_t end = std::min(bytes.size(), start + kHidReportSize);
    Bytes report(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(end));
    report.resize(kHidReportSize, 0);
    reports.push_back(std::move(report));
  }
  return reports;
}

void append(Bytes& output, wire::MessageType type, const Bytes& body) {
  const Bytes message = wire::encodeMessage(type, body);
  output.insert(output.end(), message.begin(), message.end());
}

// Writes as much pending output as the socket takes now and erases only that prefix, keeping the
// rest for a later loop pass; false only when the write fails, which callers treat as a dead
// connection.
bool flush(int fd, Bytes& output) {
  if (output.empty()) return true;
  const long written = writeAvailable(fd, output.data(), output.size(), true);
  if (written < 0) return false;
  output.erase(output.begin(), output.begin() + written);
  return true;
}

}  // namespace

HidLink::HidLink(ScannerState& state, std::vector<HidInterface> interfaces, std::string socketPath, bool tcp)
    : state_(state), interfaces_(std::move(interfaces)), socketPath_(std::move(socketPath)), tcp_(tcp) {}

// Stopping here joins the thread and removes the socket file even when the owner never called
// stop().
HidLink::~HidLink() { stop(); }

std::string HidLink::open() {
  if (socketPath_.empty()) socketPath_ = freshSocketPath();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating zero, so a path of exactly its size is rejected; the
  // memcpy below copies that zero too.
  if (socketPath_.size() >= sizeof address.sun_path) return "socket path too long: " + socketPath_;
  std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);

  // Non-blocking, so an accept4 after a readiness report that no longer holds returns an error
  // instead of stalling the loop.
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.valid()) return "cannot create a socket: " + errnoText();
  removeStaleSocket(socketPath_);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return "cannot bind " + socketPath_ + ": " + errnoText();
  }
  if (::listen(listener.get(), 16) != 0) return "cannot listen on " + socketPath_ + ": " + errnoText();
  // The listener is stored only after every check passes, so a failed open leaves listener_
  // invalid and start() then does nothing.
  if (!wakeup_.valid()) return "cannot create a wake-up descriptor: " + errnoText();
  listener_ = std::move(listener);
  // The TCP listener is set up only after the Unix one is in place, and its error text becomes
  // open()'s result.
  return tcp_ ? openTcp() : "";
}

// Listens on 127.0.0.1 at a port the system chooses and notes the address.
std::string HidLink::openTcp() {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.valid()) return "cannot create a TCP socket: " + errnoText();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname then reads the chosen one back into
  // address so tcpAddress_ can name it.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 16) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return "cannot listen on 127.0.0.1: " + errnoText();
  }
  tcpAddress_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  tcpListener_ = std::move(listener);
  return "";
}

void HidLink::start() {
  // Starting twice, or before a successful open(), is a no-op.
  if (thread_.joinable() || !listener_.valid()) return;
  thread_ = std::thread([this] { run(); });
}

void HidLink::stop() {
  // The wake-up makes poll return and run() exit; only after the join may this thread touch
  // connections_ and the listeners the link thread was using.
  if (thread_.joinable()) {
    wakeup_.signal();
    thread_.join();
  }
  connections_.clear();
  tcpListener_.reset();
  // The socket file is unlinked only while a listener exists, so a second stop() or one without
  // open() removes nothing.
  if (listener_.valid()) {
    listener_.reset();
    ::unlink(socketPath_.c_str());
  }
}

void HidLink::run() {
  // The pollfd list is rebuilt each pass because connections come and go; entries 0 to 2 are fixed
  // and connection i sits at index i + 3, matched through ids.
  while (true) {
    // Without a TCP listener its entry has -1, which poll skips.
    std::vector<pollfd> fds{{wakeup_.fd(), POLLIN, 0}, {listener_.get(), POLLIN, 0}, {tcpListener_.get(), POLLIN, 0}};
    constexpr std::size_t kFirstConnection = 3;
    std::vector<int> ids;
    for (auto& [id, connection] : connections_) {
      // POLLOUT is asked for only while output is pending, otherwise poll would return at once for
      // every idle, writable socket.
      const short events = static_cast<short>(POLLIN | (connection.output.empty() ? 0 : POLLOUT));
      fds.push_back({connection.fd.get(), events, 0});
      ids.push_back(id);
    }
    // The timeout follows the queue's next due time, so sendDue runs when an answer falls due even
    // with no socket activity.
    const int timeout = pollTimeoutUntil(answers_.nextDue(), AnswerQueue::Clock::now());
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      // A signal interrupting poll just restarts the pass; any other poll failure ends the thread.
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the wake-up descriptor means stop() was called.
    if (fds[0].revents != 0) return;
    if ((fds[1].revents & POLLIN) != 0) acceptConnection(listener_.get());
    if ((fds[2].revents & POLLIN) != 0) acceptConnection(tcpListener_.get());
    // ids was taken before poll, so connections accepted in this pass are not in it and are polled
    // from the next pass on.
    for (std::size_t i = 0; i < ids.size(); ++i) {
      Connection& connection = connections_.at(ids[i]);
      const short revents = fds[i + kFirstConnection].revents;
      // Hang-up and error count as readable so that recv reports the end and the connection gets
      // dropped.
      const bool readable = (revents & (POLLIN | POLLHUP | POLLERR)) != 0;
      // Output is flushed on every pass, not only on POLLOUT, so replies appended by receive go
      // out at once when the socket has room.
      if ((readable && !receive(ids[i], connection)) || !flush(connection.fd.get(), connection.output)) {
        drop(ids[i]);
      }
    }
    // Due answers are handled after this pass's reads and flushes; sendDue flushes what it appends
    // itself.
    sendDue();
  }
}

void HidLink::acceptConnection(int listener) {
  UniqueFd fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!fd.valid()) return;
  if (listener == tcpListener_.get()) {
    // Every message is small and waited for: none may sit in the send buffer.
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  Connection connection;
  connection.fd = std::move(fd);
  // Ids only grow, so an id dropped earlier is never reused and answers addressed to it cannot
  // reach a newer connection.
  connections_.emplace(nextConnectionId_++, std::move(connection));
}

// Reads what the peer sent and handles every complete message; false when the connection
// is over (closed, failed, or sent something that makes no sense).
bool HidLink::receive(int id, Connection& connection) {
  std::uint8_t buffer[kReadSize];
  const ssize_t count = ::recv(connection.fd.get(), buffer, sizeof buffer, 0);
  // EAGAIN or EINTR means no data this time, so the connection stays.
  if (count < 0) return errno == EAGAIN || errno == EINTR;
  // Zero bytes means the peer closed its end.
  if (count == 0) return false;
  connection.inbound.add(buffer, static_cast<std::size_t>(count));
  // One recv may hold several messages or only part of one; every complete one is handled and the
  // rest stays in the assembler for the next read.
  while (auto message = connection.inbound.next()) {
    if (!handle(id, connection, *message)) return false;
  }
  // A header announcing an oversized body marks the stream broken, which ends the connection.
  return !connection.inbound.broken();
}

bool HidLink::handle(int id, Connection& connection, const wire::Message& message) {
  switch (message.type) {
    case wire::MessageType::Enumerate: {
      const auto ids = wire::decodeEnumerate(message.body);
      // A body that is not exactly two 16-bit ids is malformed and ends the connection.
      if (!ids) return false;
      append(connection.output, wire::MessageType::Interfaces, wire::encodeInterfaces(matching(ids->first, ids->second)));
      return true;
    }
    case wire::MessageType::Open:
      // An unknown or failing path still gets an Opened reply, with status 0, and the connection
      // stays open.
      open(connection, std::string(message.body.begin(), message.body.end()));
      return true;
    case wire::MessageType::Write:
      // A write before a successful Open has no interface to go to, so the connection is dropped.
      if (connection.interfaceIndex < 0) return false;
      write(id, connection, message.body);
      return true;
    // Interfaces, Opened, Report or any unknown type coming from a client is a protocol error.
    default:
      return false;
  }
}

void HidLink::open(Connection& connection, const std::string& path) {
  const HidInterface* opened = nullptr;
  // Once the scanner vanished the loop does not run, so every opening answers with failure; a
  // failed opening leaves any earlier interfaceIndex unchanged.
  for (std::size_t i = 0; i < interfaces_.size() && !vanished_; ++i) {
    if (interfaces_[i].path == path && !interfaces_[i].openFails) {
      opened = &interfaces_[i];
      connection.interfaceIndex = static_cast<int>(i);
      break;
    }
  }
  append(connection.output, wire::MessageType::Opened, wire::encodeOpened(opened));
}

// One output report: recorded as written; the request is the report without its report-ID
// byte when that byte is 0 (unnumbered reports), as the scanner's firmware sees it.
void HidLink::write(int id, Connection& connection, const Bytes& report) {
  // An empty write carries no report-ID byte and produces no request.
  if (report.empty()) return;
  const std::string& link = interfaces_[static_cast<std::size_t>(connection.interfaceIndex)].path;
  // Shifting the offset by one for an unnumbered report makes it point at the payload's first
  // byte: report 00 41 42 gives payload 41 42 at offset + 1, while 05 41 stays whole at offset.
  const std::size_t offset = state_.noteReceived(link, report);
  const bool unnumbered = report.front() == kUnnumberedReport;
  Bytes payload(report.begin() + (unnumbered ? 1 : 0), report.end());
  const Answer answer =
      state_.answerRequest(LinkRequest{link, LinkKind::UsbOem, std::move(payload)}, offset + (unnumbered ? 1 : 0), true);
  // The answer is queued for this connection's id; the queue decides when each piece falls due.
  answers_.schedule(answer, AnswerQueue::Clock::now(), id);
}

void HidLink::sendDue() {
  for (DueChunk& due : answers_.takeDue(AnswerQueue::Clock::now())) {
    const auto found = connections_.find(due.target);
    // A flush failure below drops the target, and later chunks of the same batch may still name
    // it; those are skipped here.
    if (found == connections_.end()) continue;
    Connection& connection = found->second;
    // A vanishing chunk with no bytes only unplugs; one with bytes sends them first.
    if (!due.vanish || !due.bytes.empty()) {
      for (const Bytes& report : reportsOf(due.bytes)) append(connection.output, wire::MessageType::Report, report);
      // Answers are scheduled only by write, which runs only after Open set interfaceIndex, so the
      // index names an interface; noteSent gets the unpadded answer bytes.
      state_.noteSent(interfaces_[static_cast<std::size_t>(connection.interfaceIndex)].path, due.bytes);
      if (!flush(connection.fd.get(), connection.output)) drop(due.target);
    }
    // The batch was already taken from the queue, so after vanish its remaining chunks find no
    // connection and are skipped.
    if (due.vanish) vanish();
  }
}

std::vector<HidInterface> HidLink::matching(std::uint16_t vendorId, std::uint16_t productId) const {
  std::vector<HidInterface> found;
  if (vanished_) return found;
  for (const HidInterface& interface : interfaces_) {
    // Zero in either id matches any value: (0, 0) lists every interface, (vendor, 0) every product
    // of that vendor.
    const bool vendorMatches = vendorId == 0 || interface.vendorId == vendorId;
    const bool productMatches = productId == 0 || interface.productId == productId;
    if (vendorMatches && productMatches) found.push_back(interface);
  }
  return found;
}

void HidLink::drop(int id) {
  connections_.erase(id);
  // Answers still scheduled for the dropped connection are discarded with it.
  answers_.dropTarget(id);
}

// What was still to be sent goes with the connections.
void HidLink::vanish() {
  // Nothing resets vanished_, so the unplugged state lasts for the link's lifetime.
  vanished_ = true;
  connections_.clear();
  answers_.clear();
}

}  // namespace zentup::vscanner
