#pragma once
// Chunks of received bytes, oldest first, shared by a stream's reader thread (which pushes)
// and its owner (which waits for and takes them). Every operation holds the lock for its
// own duration only.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/bytes.h"

namespace zentup {

class ChunkQueue {
 public:
  using Clock = std::chrono::steady_clock;

  ChunkQueue() = default;
  ChunkQueue(const ChunkQueue&) = delete;
  ChunkQueue& operator=(const ChunkQueue&) = delete;

  // Any thread. Appends a chunk at the back and wakes a waiting owner.
  void push(Bytes chunk);
  // Any thread. Removes and returns the front chunk; none when the queue is empty.
  std::optional<Bytes> takeFront();
  // Waits, without spinning, until a chunk is queued or the deadline passes; true when one
  // is queued.
  bool waitForChunk(Clock::time_point deadline);
  std::size_t size() const;
  // Any thread. Empties the queue under one lock, without allocating; the number of bytes
  // its chunks held.
  std::size_t drain();

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Bytes> chunks_;
};

}  // namespace zentup
