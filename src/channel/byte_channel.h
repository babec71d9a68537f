#pragma once
// How the bytes of a link move: a serial port, a HID interface, or in tests a fake. A stream
// owns one, made for it by the protocol layer (Link::makeChannel); the stream's reader thread
// calls readUnit, its owner calls everything else. A channel only moves bytes: the read gate,
// the stale chunks and the traffic-log dumps of a write are the stream's.

#include <chrono>
#include <mutex>

#include "devices/device.h"
#include "platform/bytes.h"
#include "platform/wake_up.h"
#include "channel/chunk_queue.h"
#include "core/outcome.h"
#include "channel/reader_signals.h"
#include "channel/stream_settings.h"

namespace zentup {

class RunCancel;

// Which endpoint of the scanner a stream opens.
enum class Endpoint { Scanner, Flash };

// What a stream shares with its channel: the chunks the reader queued and the reader's
// signals. Owned by the stream, borrowed by the channel for each call.
struct StreamShared {
  ChunkQueue& received;
  ReaderSignals& signals;
  // The owner's buffer for the chunk it takes; it goes round with the reader's buffers.
  Bytes taken;
  // The run's cancel, which ends the owner's waits where the run's phase lets it; may be null.
  const RunCancel* cancel = nullptr;
  // Woken by the run's cancel while the owner waits on the device itself.
  platform::WakeUp* ownerWakeUp = nullptr;

  // Owner. Drops the chunks still queued, and counts `alsoDropped` bytes thrown away beside
  // them ("Dropped N stale bytes" when there were any).
  void dropStaleChunks(std::size_t alsoDropped = 0);
  // Owner. Takes the front chunk into `buffer`, dumps it as "Read(" and returns its size;
  // 0 when none is queued.
  int takeChunk(Bytes& buffer);
};

// timeStamp (file only), label, count, "):", the bytes (file only); with `truncateLong`
// a dump longer than 256 bytes shows "Truncated..." and its first 256 bytes.
void writeTrafficLine(const char* label, int count, const Bytes& bytes, bool truncateLong);
// `operation` and `text` as an error line of the traffic log.
void logLinkFailure(const char* operation, const char* text);

// How a stream names the writes of its link in the traffic log.
struct WriteNames {
  const char* operation = "DeviceStream::SerialBytesWrite";  // a write without an open device
  const char* failure = "DeviceStream::SerialBytesWrite";    // a write that failed
  bool truncatesDumps = false;  // dumps longer than 256 bytes are cut short
};

class ByteChannel {
 public:
  virtual ~ByteChannel() = default;

  // Owner, with no reader running. Opens the endpoint of the device, releasing what was
  // held before.
  virtual Outcome open(Device& device, Endpoint endpoint, const StreamSettings& settings) = 0;
  // Owner, with no reader running. Releases what is open; does nothing when nothing is.
  virtual void release() = 0;
  virtual bool isOpen() const = 0;
  // True when the owner reads the answers it waits for itself (readAnswer); the reader
  // then only collects what comes after the owner gave up waiting.
  virtual bool ownerReadsAnswers() const { return false; }
  // True when the owner may read for itself for a while (a record transfer), the reader
  // paused meanwhile; then readAnswer and discardWaiting serve it.
  virtual bool ownerCanRead() const { return ownerReadsAnswers(); }
  // Owner, while it reads for itself, before each write. Throws away what the device holds
  // unread; the number of bytes.
  virtual std::size_t discardWaiting() { return 0; }

  // Owner, with the read gate closed. Keeps the reader out of the way while the stream drops
  // the stale chunks and writes (HID: the reader's slice under way ends first, and its
  // collecting stops); released when the returned lock goes.
  virtual std::unique_lock<std::mutex> holdReaderForWrite(StreamShared& /*shared*/) { return {}; }
  // Owner, on an open channel. Writes the bytes; the count written, 0 or less on failure
  // (a failure the system reported is logged here with its error number).
  virtual int writeBytes(const Bytes& bytes, StreamShared& shared) = 0;
  // Reader. One read unit of the link; what came is queued as one chunk. Returns at once
  // when `wakeUp` is signalled, and when the device is gone (hung up, unplugged, its node
  // removed), which it notes as the end of the shared queue's input (ChunkQueue::endInput).
  virtual void readUnit(Bytes& buffer, platform::WakeUp& wakeUp, StreamShared& shared) = 0;
  // Owner, when ownerReadsAnswers() or while it reads for itself: waits until the deadline
  // for the answer and appends it to `buffer`; its size, 0 when none came. A device that is
  // gone ends the wait at once, noted as readUnit notes it.
  virtual int readAnswer(ChunkQueue::Clock::time_point /*deadline*/, Bytes& /*buffer*/, StreamShared& /*shared*/) {
    return 0;
  }
};

}  // namespace zentup
