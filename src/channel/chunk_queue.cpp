#include "channel/chunk_queue.h"

#include <utility>

#include "channel/run_cancel.h"

namespace zentup {

namespace {
// Room reserved up front: a queue rarely holds more than one chunk, and a few spare
// buffers are all the exchange of chunks needs.
constexpr std::size_t kReservedChunks = 8;
constexpr std::size_t kSpareBuffers = 4;
}  // namespace

ChunkQueue::ChunkQueue() {
  chunks_.reserve(kReservedChunks);
  spares_.reserve(kSpareBuffers);
}

void ChunkQueue::push(Bytes chunk) { handOver(chunk); }

void ChunkQueue::handOver(Bytes& chunk) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    chunks_.push_back(std::move(chunk));
    chunk.clear();
    if (!spares_.empty()) {
      chunk.swap(spares_.back());
      spares_.pop_back();
    }
  }
  arrivals_.advance();
}

bool ChunkQueue::takeFront(Bytes& chunk) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (chunks_.empty()) return false;
  chunk.swap(chunks_.front());
  keepSpareLocked(chunks_.front());
  // Moves the emptied elements down; none of them owns storage any more.
  chunks_.erase(chunks_.begin());
  return true;
}

std::optional<Bytes> ChunkQueue::takeFront() {
  Bytes chunk;
  if (!takeFront(chunk)) return std::nullopt;
  return chunk;
}

bool ChunkQueue::waitForChunk(Clock::time_point deadline, const RunCancel* cancel) {
  for (;;) {
    // Read before looking: a chunk queued (or a cancel asked for) after the look has moved
    // the counter, and the wait then returns at once.
    const std::uint32_t seen = arrivals_.current();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!chunks_.empty()) return true;
      if (inputEnd_) return false;
    }
    if (cancel != nullptr && cancel->endsWaits()) return false;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    arrivals_.waitWhileAt(seen, deadline - now);
  }
}

void ChunkQueue::endInput(int errorCode) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!inputEnd_) inputEnd_ = errorCode;
  }
  arrivals_.advance();
}

std::optional<int> ChunkQueue::inputEnd() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inputEnd_;
}

void ChunkQueue::restartInput() {
  std::lock_guard<std::mutex> lock(mutex_);
  inputEnd_.reset();
}

std::size_t ChunkQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chunks_.size();
}

std::size_t ChunkQueue::drain() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t bytes = 0;
  for (Bytes& chunk : chunks_) {
    bytes += chunk.size();
    keepSpareLocked(chunk);
  }
  chunks_.clear();
  return bytes;
}

// Keeps the buffer's storage for the reader when there is room (the buffer is left
// without storage); a buffer that has none is not worth keeping.
void ChunkQueue::keepSpareLocked(Bytes& buffer) {
  if (buffer.capacity() == 0 || spares_.size() == spares_.capacity()) return;
  buffer.clear();
  spares_.push_back(std::move(buffer));
  buffer = Bytes();
}

}  // namespace zentup
