#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "channel/chunk_queue.h"

namespace zentup {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ChunkQueue, KeepsChunksInOrder) {
  ChunkQueue queue;
  queue.push({0x01});
  queue.push({0x02, 0x03});
  EXPECT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue.takeFront(), Bytes{0x01});
  EXPECT_EQ(queue.takeFront(), (Bytes{0x02, 0x03}));
  EXPECT_FALSE(queue.takeFront().has_value());
}

TEST(ChunkQueue, AWaitEndsAtTheDeadlineOrWhenAChunkArrives) {
  ChunkQueue queue;
  auto start = Clock::now();
  EXPECT_FALSE(queue.waitForChunk(start + 50ms));
  EXPECT_GE(Clock::now() - start, 50ms);

  std::thread producer([&queue] {
    std::this_thread::sleep_for(20ms);
    queue.push({0x06});
  });
  start = Clock::now();
  EXPECT_TRUE(queue.waitForChunk(start + 20s));
  EXPECT_LT(Clock::now() - start, 10s);  // ended by the chunk, long before the deadline
  producer.join();
}

// The device gone: what was queued before is still taken, then a wait ends at once, however
// far off its deadline, until a fresh opening restarts the input.
TEST(ChunkQueue, TheEndOfTheInputEndsWaitsOnceTheQueuedChunksAreTaken) {
  ChunkQueue queue;
  queue.push({0x06});
  std::thread reader([&queue] {
    std::this_thread::sleep_for(20ms);
    queue.endInput(5);
  });
  EXPECT_TRUE(queue.waitForChunk(Clock::now() + 10min));
  EXPECT_EQ(queue.takeFront(), Bytes{0x06});
  EXPECT_FALSE(queue.waitForChunk(Clock::now() + 10min)) << "ended by the end of the input";
  reader.join();
  EXPECT_EQ(queue.inputEnd(), 5);
  queue.endInput(0);
  EXPECT_EQ(queue.inputEnd(), 5) << "the first end counts";
  queue.restartInput();
  EXPECT_FALSE(queue.inputEnd().has_value());
  const auto start = Clock::now();
  EXPECT_FALSE(queue.waitForChunk(start + 30ms));
  EXPECT_GE(Clock::now() - start, 30ms) << "a restarted input waits again";
}

TEST(ChunkQueue, DrainEmptiesTheQueueAndCountsItsBytes) {
  ChunkQueue queue;
  EXPECT_EQ(queue.drain(), 0u);
  queue.push({0x06, 0x04});
  queue.push({0x15});
  EXPECT_EQ(queue.drain(), 3u);
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_FALSE(queue.takeFront().has_value());
}

// The buffers go round between the reader and the owner: once each side has held one, a
// chunk handed over and taken uses storage that was there already.
TEST(ChunkQueue, HandedOverBuffersComeBackToTheReader) {
  ChunkQueue queue;
  Bytes reader{0x06};
  Bytes owner;
  queue.handOver(reader);
  EXPECT_TRUE(reader.empty());
  ASSERT_TRUE(queue.takeFront(owner));
  EXPECT_EQ(owner, Bytes{0x06});

  reader.assign(32, 0x15);
  const std::uint8_t* readerStorage = reader.data();
  const std::uint8_t* ownerStorage = owner.data();
  queue.handOver(reader);
  ASSERT_TRUE(queue.takeFront(owner));
  EXPECT_EQ(owner, Bytes(32, 0x15));
  EXPECT_EQ(owner.data(), readerStorage);
  queue.handOver(reader);  // an empty chunk: the reader gets the owner's old buffer back
  EXPECT_EQ(reader.data(), ownerStorage);
  EXPECT_TRUE(reader.empty());
  ASSERT_TRUE(queue.takeFront(owner));
  EXPECT_TRUE(owner.empty());
  EXPECT_FALSE(queue.takeFront(owner));
}

// A drained queue's buffers serve the reader too, and the old interface still works.
TEST(ChunkQueue, DrainedBuffersServeTheReader) {
  ChunkQueue queue;
  Bytes chunk(8, 0x06);
  const std::uint8_t* storage = chunk.data();
  queue.handOver(chunk);
  EXPECT_EQ(queue.drain(), 8u);
  Bytes next{0x15};
  queue.handOver(next);
  EXPECT_EQ(next.data(), storage);
  EXPECT_TRUE(next.empty());
  EXPECT_EQ(queue.takeFront(), Bytes{0x15});
}

}  // namespace
}  // namespace zentup
