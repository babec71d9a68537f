#pragma once
// Chunks of received bytes, oldest first, shared by a stream's reader thread (which hands
// them over) and its owner (which waits for and takes them). Every operation holds the lock
// for its own duration only.
//
// The buffers go round: the owner's takeFront(Bytes&) leaves the buffer it held before with
// the queue, and the reader's handOver gets it back for its next read, so that a steady
// exchange of chunks allocates nothing.
//
// The input ends when the device is gone (it hung up or was removed): the chunks queued
// before are still taken, and then a wait for a chunk ends at once instead of at its
// deadline.

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/bytes.h"
#include "platform/change_counter.h"

namespace zentup {

class RunCancel;

class ChunkQueue {
 public:
  using Clock = std::chrono::steady_clock;

  ChunkQueue();
  ChunkQueue(const ChunkQueue&) = delete;
  ChunkQueue& operator=(const ChunkQueue&) = delete;

  // Any thread. Appends a chunk at the back and wakes a waiting owner.
  void push(Bytes chunk);
  // Reader. Appends the bytes of `chunk` at the back, wakes a waiting owner, and leaves
  // `chunk` empty, with the capacity of a buffer the owner gave back when there is one.
  void handOver(Bytes& chunk);
  // Owner. Moves the front chunk into `chunk` (replacing what it held, whose buffer the
  // queue keeps for the reader); false, and `chunk` untouched, when the queue is empty.
  bool takeFront(Bytes& chunk);
  // Any thread. Removes and returns the front chunk; none when the queue is empty.
  std::optional<Bytes> takeFront();
  // Waits, without spinning, until a chunk is queued or the deadline passes; true when one
  // is queued. With none queued it ends (false) at once when the input has ended, and with a
  // cancel once the cancel ends waits; the cancel wakes it through wakeOwner().
  bool waitForChunk(Clock::time_point deadline, const RunCancel* cancel = nullptr);
  // Any thread. Wakes a waiting owner without queuing anything, so that it looks again.
  void wakeOwner() { arrivals_.advance(); }
  // The reader, or the owner reading for itself: the device is gone and nothing more will
  // come; `errorCode` is the system's error number, 0 when it gave none. Wakes a waiting
  // owner. The first end counts.
  void endInput(int errorCode);
  // Any thread. The error number of the end of the input; none while it has not ended.
  std::optional<int> inputEnd() const;
  // Owner, with no reader running: the input of a fresh opening has not ended.
  void restartInput();
  std::size_t size() const;
  // Any thread. Empties the queue under one lock, without allocating; the number of bytes
  // its chunks held.
  std::size_t drain();

 private:
  void keepSpareLocked(Bytes& buffer);

  mutable std::mutex mutex_;
  // Advanced after every chunk queued; the owner sleeps on it while the queue is empty.
  platform::ChangeCounter arrivals_;
  std::vector<Bytes> chunks_;
  std::vector<Bytes> spares_;  // emptied buffers for the reader, at most their reserved count
  std::optional<int> inputEnd_;
};

}  // namespace zentup
