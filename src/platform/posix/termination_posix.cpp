#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <thread>

#include "platform/posix/unique_fd.h"
#include "platform/posix/wake_up_posix.h"
#include "platform/termination.h"

namespace zentup::platform {

struct TerminationWatch::Native {
  sigset_t watched{};
  UniqueFd signals;
  WakeUp stop;
  Handler handler;
  std::thread thread;
};

namespace {

constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP};

bool ignoredAtStart(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// The second request: the process ends as the signal ends it without the watch.
[[noreturn]] void endBySignal(int signal) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached: every watched signal ends the process by default
}

// Watching thread: waits for a signal or the stop; the first signal goes to the handler.
void watch(TerminationWatch::Native& native) {
  int requests = 0;
  for (;;) {
    pollfd watched[2] = {{native.signals.get(), POLLIN, 0}, {native.stop.native().fd.get(), POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    signalfd_siginfo info{};
    if (read(native.signals.get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    const int signal = static_cast<int>(info.ssi_signo);
    if (++requests > 1) endBySignal(signal);
    native.handler(signal);
  }
}

}  // namespace

TerminationWatch::TerminationWatch(Handler handler) : native_(std::make_unique<Native>()) {
  ::signal(SIGPIPE, SIG_IGN);
  native_->handler = std::move(handler);
  sigemptyset(&native_->watched);
  for (const int signal : kWatchedSignals) {
    if (!ignoredAtStart(signal)) sigaddset(&native_->watched, signal);
  }
  pthread_sigmask(SIG_BLOCK, &native_->watched, nullptr);
  native_->signals.reset(signalfd(-1, &native_->watched, SFD_CLOEXEC));
  if (!native_->signals.valid() || !native_->stop.valid()) {
    // Without a watch the signals end the process as they always did.
    pthread_sigmask(SIG_UNBLOCK, &native_->watched, nullptr);
    return;
  }
  native_->thread = std::thread(watch, std::ref(*native_));
}

TerminationWatch::~TerminationWatch() {
  native_->stop.signal();
  if (native_->thread.joinable()) native_->thread.join();
}

void TerminationWatch::runEnded() {}

std::string terminationName(int reason) {
  switch (reason) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "request " + std::to_string(reason);
  }
}

}  // namespace zentup::platform
