#pragma once
// The cancel of a run (Ctrl-C, SIGTERM, a closed console), and where the run is, which decides
// what a cancel does, so that a scanner is never left in download mode:
//
//   Preparing     queries and checks. A cancel ends every wait at once; the run closes the
//                 device and ends.
//   Transferring  from the acknowledged begin or start command (or the first record) to the
//                 last record or block. A cancel ends no wait: the record or block in flight
//                 gets its answer or its time-out, then no more payload is sent and the
//                 transfer ends as a failed one does, with its reset.
//   Closing       the mode's closing commands after the last record or block (the reset, the
//                 end of the bulk transfer, the install command, the completion): the point of
//                 no return. They are sent and answered as in a run without a cancel.
//   Closed        after them. A cancel ends every wait at once (status polling, the restart
//                 pause, the query after the update) and nothing more is sent.
//
// Threads: request() comes from the thread that takes the process's termination requests; all
// else belongs to the run's owner thread. The waits a cancel ends watch requested() and are
// woken through the wakers registered here (a stream's chunk queue) or sleep in sleepFor().

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <utility>

namespace zentup {

enum class RunPhase { Preparing, Transferring, Closing, Closed };

// The messages of a cancelled run, by where the cancel found it.
inline constexpr const char* kCancelledText = "Cancelled.";
inline constexpr const char* kCancelledInTransferText = "Cancelled; the transfer was stopped and the device was reset.";
inline constexpr const char* kCancelledAfterTransferText =
    "Cancelled after the transfer; the device was not queried again.";

class RunCancel {
 public:
  RunCancel() = default;
  RunCancel(const RunCancel&) = delete;
  RunCancel& operator=(const RunCancel&) = delete;

  // Any thread. Asks for the cancel (the first request counts) and wakes the waits it ends.
  void request(int reason);
  bool requested() const { return requested_.load(); }
  // What asked for it (a signal number, or the platform's code of a console event); 0 when
  // nothing did.
  int reason() const { return reason_.load(); }

  // Owner. Where the run is; phases only move on.
  void enter(RunPhase phase);
  RunPhase phase() const { return phase_.load(); }

  // Owner, just before the first byte that puts the scanner into update mode (the begin or
  // start command, or the first record): moves from Preparing to Transferring. False, and
  // the run still preparing, when a cancel came first: then nothing is to be sent. Once the
  // transfer has begun, true.
  bool beginTransfer();

  // Whether a cancel ends waits now: it was asked for and the run is preparing or closed.
  bool endsWaits() const;
  // Whether the transfer must stop before its next record or block.
  bool stopsTransfer() const { return requested() && phase() == RunPhase::Transferring; }
  // Whether nothing more may be sent: asked for after the closing commands.
  bool sendsNothingMore() const { return requested() && phase() == RunPhase::Closed; }

  // Owner. Sleeps for `pause`, unless a cancel ends waits (then at once, or as soon as it
  // comes). False when the sleep was cut short.
  bool sleepFor(std::chrono::milliseconds pause);

  // Registers a function that wakes a wait of the owner when a cancel comes; it runs on the
  // requesting thread and must only signal (a counter, an event). The registration ends
  // with the returned object.
  class Waker {
   public:
    Waker() = default;
    Waker(RunCancel* cancel, std::list<std::function<void()>>::iterator entry) : cancel_(cancel), entry_(entry) {}
    ~Waker() { reset(); }
    Waker(Waker&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)), entry_(other.entry_) {}
    Waker& operator=(Waker&& other) noexcept;
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    void reset();

   private:
    RunCancel* cancel_ = nullptr;
    std::list<std::function<void()>>::iterator entry_;
  };
  [[nodiscard]] Waker addWaker(std::function<void()> wake);

 private:
  void removeWaker(std::list<std::function<void()>>::iterator entry);

  std::atomic<bool> requested_{false};
  std::atomic<int> reason_{0};
  std::atomic<RunPhase> phase_{RunPhase::Preparing};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<std::function<void()>> wakers_;
};

}  // namespace zentup
