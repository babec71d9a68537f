/*
 * Plays one serial link on a pseudo-terminal pair. open() creates and unlocks the master, then
 * opens a raw slave of its own; start() runs run() on a thread. Each loop polls the master and the
 * wake-up descriptor, reads and frames requests, and asks the scanner state for answers. It
 * schedules those answers in an AnswerQueue, moves due pieces into output_ and writes what the
 * master takes. The thread ends on stop(), a poll error, a hang-up, a failed read or write, or
 * once a vanishing piece has been fully written.
 */
#include "vscanner/pty_link.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "vscanner/line_speed.h"

namespace zentup::vscanner {
namespace {

constexpr std::size_t kReadSize = 4096;

std::string slaveName(int master) {
  char name[PATH_MAX] = {};
  // ptsname_r writes into the local buffer. On failure the empty result is turned into an error by
  // open().
  return ::ptsname_r(master, name, sizeof name) == 0 ? std::string(name) : std::string();
}

bool makeRaw(int fd) {
  struct termios settings {};
  if (::tcgetattr(fd, &settings) != 0) return false;
  ::cfmakeraw(&settings);
  // After cfmakeraw, CLOCAL ignores the modem control lines and CREAD enables receiving.
  settings.c_cflag |= CLOCAL | CREAD;
  return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

PtyLink::PtyLink(ScannerState& state, LinkKind kind, const SerialSettings& settings, bool raw)
    : state_(state),
      kind_(kind),
      settings_(settings),
      framer_(raw ? makeRawFramer() : makeRequestFramer(kind, settings)) {}

PtyLink::~PtyLink() { stop(); }

std::string PtyLink::open() {
  // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.valid()) return "cannot create a pseudo-terminal: " + errnoText();
  // The slave cannot be opened until grantpt and unlockpt have both succeeded.
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
    return "cannot unlock the pseudo-terminal: " + errnoText();
  }
  const std::string path = slaveName(master.get());
  if (path.empty()) return "cannot name the pseudo-terminal: " + errnoText();
  UniqueFd slave(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave.valid()) return "cannot open " + path + ": " + errnoText();
  if (!makeRaw(slave.get())) return "cannot set " + path + " raw: " + errnoText();
  if (!makeNonBlocking(master.get())) return "cannot make the pseudo-terminal non-blocking: " + errnoText();
  if (!wakeup_.valid()) return "cannot create a wake-up descriptor: " + errnoText();
  // The descriptors are stored only after every step has succeeded. An early return closes them
  // through UniqueFd.
  master_ = std::move(master);
  slave_ = std::move(slave);
  devicePath_ = path;
  return "";
}

void PtyLink::start() {
  // Starting twice, or starting before a successful open(), does nothing.
  if (thread_.joinable() || !master_.valid()) return;
  thread_ = std::thread([this] { run(); });
}

void PtyLink::stop() {
  if (!thread_.joinable()) return;
  // This makes fds[1] readable, and run() returns on seeing it.
  wakeup_.signal();
  thread_.join();
}

void PtyLink::run() {
  while (true) {
    const bool blocked = !output_.empty();
    // While output is waiting, poll blocks with no timeout and also asks for POLLOUT. Otherwise
    // the timeout follows the queue's next due piece.
    const int timeout = blocked ? -1 : pollTimeoutUntil(answers_.nextDue(), AnswerQueue::Clock::now());
    pollfd fds[2] = {{master_.get(), static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0},
                     {wakeup_.fd(), POLLIN, 0}};
    if (::poll(fds, 2, timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the wake-up ends the thread. The eventfd is never read, so it stays readable.
    if (fds[1].revents != 0) return;
    // The link holds a slave open, so a hang-up means the pseudo-terminal itself failed.
    const bool hungUp = (fds[0].revents & POLLHUP) != 0 && (fds[0].revents & POLLIN) == 0;
    if (hungUp || (fds[0].revents & (POLLERR | POLLNVAL)) != 0) return;
    if ((fds[0].revents & POLLIN) != 0 && !receive()) return;
    sendDue();
    if (!flushOutput()) return;
    if (vanishing_ && output_.empty()) {
      vanish();
      return;
    }
  }
}

bool PtyLink::receive() {
  Bytes chunk(kReadSize);
  const ssize_t count = ::read(master_.get(), chunk.data(), chunk.size());
  // EAGAIN and EINTR keep the loop running; any other read error ends the thread.
  if (count < 0) return errno == EAGAIN || errno == EINTR;
  if (count == 0) return true;
  chunk.resize(static_cast<std::size_t>(count));
  // Requests start with the bytes the framer still holds from earlier reads.
  std::size_t offset = state_.noteReceived(devicePath_, chunk) - framer_->pending().size();
  // The speed is checked once per read and applies to every request framed from this chunk.
  const bool matches = lineMatches();
  for (Bytes& request : framer_->feed(chunk)) {
    const std::size_t size = request.size();
    const Answer answer = state_.answerRequest(LinkRequest{devicePath_, kind_, std::move(request)}, offset, matches);
    answers_.schedule(answer, AnswerQueue::Clock::now());
    // Each following request's offset advances by the size of the one before.
    offset += size;
  }
  return true;
}

// Nothing is sent after a piece that vanishes.
void PtyLink::sendDue() {
  for (DueChunk& due : answers_.takeDue(AnswerQueue::Clock::now())) {
    // Once a vanishing piece has come due, the remaining due pieces are dropped.
    if (vanishing_) break;
    // A vanishing piece with no bytes is neither recorded as sent nor written.
    if (!due.vanish || !due.bytes.empty()) {
      state_.noteSent(devicePath_, due.bytes);
      output_.insert(output_.end(), due.bytes.begin(), due.bytes.end());
    }
    vanishing_ = due.vanish;
  }
}

// The master goes first: closing it hangs up every opening of the slave, the program's too.
void PtyLink::vanish() {
  // Clearing the queue stops any further pieces from being scheduled out.
  answers_.clear();
  master_.reset();
  slave_.reset();
}

bool PtyLink::flushOutput() {
  if (output_.empty()) return true;
  const long written = writeAvailable(master_.get(), output_.data(), output_.size(), false);
  if (written < 0) return false;
  // Only the bytes the master took are removed; the rest wait for the next POLLOUT.
  output_.erase(output_.begin(), output_.begin() + written);
  return true;
}

bool PtyLink::lineMatches() const {
  // A baud rate of 0 accepts any speed. lineSpeedOf returns 0 when it fails, which never matches a
  // nonzero rate.
  return settings_.baudRate == 0 || lineSpeedOf(slave_.get()) == settings_.baudRate;
}

}  // namespace zentup::vscanner
