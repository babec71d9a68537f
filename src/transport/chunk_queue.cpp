/*
 * Implements a mutex-guarded deque of byte chunks, with a condition variable that wakes the
 * waiting owner whenever the reader thread pushes.
 */
#include "transport/chunk_queue.h"

namespace zentup {

void ChunkQueue::push(Bytes chunk) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    chunks_.push_back(std::move(chunk));
  }
  // Notifies after the lock is released, so a woken waiter does not at once block on it.
  arrived_.notify_all();
}

std::optional<Bytes> ChunkQueue::takeFront() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (chunks_.empty()) return std::nullopt;
  Bytes front = std::move(chunks_.front());
  chunks_.pop_front();
  return front;
}

bool ChunkQueue::waitForChunk(Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate handles spurious wakeups and returns true immediately when a chunk is already
  // queued.
  return arrived_.wait_until(lock, deadline, [this] { return !chunks_.empty(); });
}

std::size_t ChunkQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chunks_.size();
}

std::size_t ChunkQueue::drain() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t bytes = 0;
  for (const Bytes& chunk : chunks_) bytes += chunk.size();
  chunks_.clear();
  return bytes;
}

}  // namespace zentup
