#pragma once
// Chunks of received bytes, oldest first, shared by a stream's reader thread (which hands
// them over) and its owner (which waits for and takes them). Every operation holds the lock
// for its own duration only.
//
// The buffers go round: the owner's takeFront(Bytes&) leaves the buffer it held before with
// the queue, and the reader's handOver gets it back for its next read, so that a steady
// exchange of chunks allocates nothing.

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
  // is queued. With a cancel, the wait also ends (false) once the cancel ends waits; the
  // cancel wakes it through wakeOwner().
  bool waitForChunk(Clock::time_point deadline, const RunCancel* cancel = nullptr);
  // Any thread. Wakes a waiting owner without queuing anything, so that it looks again.
  void wakeOwner() { arrivals_.advance(); }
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
};

}  // namespace zentup
