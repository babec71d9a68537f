#pragma once
// DeviceStream: one connection to one scanner. A step that talks to a device constructs a
// stream on the borrowed Device, opens the scanner or the flash endpoint, writes with
// BytesWrite, collects the answer with BytesRead and destroys the stream, which closes
// what it opened. The stream owns the byte channel its link kind moves bytes with (a serial
// port or a HID interface, channel/byte_channel.h) and the reader thread; it knows no link
// kind: the protocol layer (protocol/connection.h) makes the channel and holds the stream
// beside the link.
//
// Threads:
// - Owner: the thread that created the stream. Every public operation belongs to it; it
//   opens and closes, writes through the channel, and takes the chunks the reader queued (on
//   HID it reads the answer it waits for itself, see channel/hid_channel.h).
// - Reader: one thread per open stream (readerLoop), started by the opening and stopped
//   and joined by close and halt. It waits for the read gate, reads one unit of the channel
//   (ByteChannel::readUnit), queues what came as one chunk, and writes its trace lines into
//   pendingTrace_ only; the owner writes them to the traffic log at its next operation.
// - Shared between them: the chunk queue and the reader signals (both lock for each
//   operation) and the trace lines (under traceMutex_). The read gate starts closed and
//   every write closes it while it runs, so a conversation always begins with a write by
//   the owner; each write first drops the chunks still queued (late answers to earlier
//   requests). The reader is always stopped and joined before the channel is released.
// - A device that is gone (hung up, unplugged, its node removed) ends the chunk queue's input,
//   noted by whichever thread read: the reader then reads no more and ends (it is joined as
//   always), and every read of the owner ends at once until the next opening.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channel/byte_channel.h"
#include "channel/chunk_queue.h"
#include "channel/reader_signals.h"
#include "channel/run_cancel.h"
#include "channel/stream_settings.h"
#include "core/outcome.h"
#include "devices/device.h"
#include "platform/bytes.h"
#include "platform/wake_up.h"

namespace zentup {

class DeviceStream {
 public:
  // The stream of the device over `channel`, whose writes the traffic log names as `names`
  // says; `settings` are the run's (see readStreamSettings). A null channel is a device of
  // no valid kind: it opens nothing and writes nothing.
  DeviceStream(Device& device, const StreamSettings& settings, std::unique_ptr<ByteChannel> channel,
               WriteNames names = {});
  // Closes the stream.
  ~DeviceStream();
  DeviceStream(const DeviceStream&) = delete;
  DeviceStream& operator=(const DeviceStream&) = delete;

  // Opens the scanner endpoint (serial port, or the HID interface of the configured usage)
  // and starts the reader. Empty text on success.
  std::string ScannerEndpointOpen();
  // The same, with the opening's code (136 when another run or program holds the device).
  Outcome openScannerEndpoint();
  // Opens the flash endpoint (serial port, or the HID interface of usage 0xA000) and starts
  // the reader.
  Outcome FlashEndpointOpen();
  // Stops and joins the reader (then pauses 1000 ms, the pacing scanners are used to, unless
  // the run's cancel ends waits) and releases the device. Closing a closed stream does nothing.
  void close();
  // Stops and joins the reader and pauses 1000 ms; the device stays open for writing, but
  // nothing more is read.
  void halt();
  // Puts the reader to sleep (true) or wakes it (false). Does nothing when "suspend_ms" is
  // below 1.
  void Suspend(bool suspend);

  // Drops the chunks still queued ("Dropped N stale bytes" in the traffic log when there
  // were any), then writes the bytes through the channel; the number written, 0 on any
  // failure.
  int BytesWrite(const Bytes& bytes);
  // Waits up to `timeoutMs` for the next received chunk and appends it to `buffer`; its
  // size, or 0 when none came (at once when `timeoutMs` is 0 or less, as soon as the run's
  // cancel ends waits, and as soon as the device is gone, which the traffic log says once
  // per opening: "DeviceStream::BytesRead: the device is gone ..."). One chunk at most.
  int BytesRead(int timeoutMs, Bytes& buffer);
  // True once the device of this opening is gone: it hung up or was removed, and nothing
  // more can be read from it.
  bool deviceGone() const { return received_.inputEnd().has_value(); }

  // Owner. While it lives (a record transfer) the owner reads the answers it waits for
  // itself, as it always does on HID: the reader is paused once, when it is made, and reads
  // again when it goes, instead of being woken for every answer. What the device holds unread
  // when a write goes out is dropped as the reader's stale chunks are. Does nothing on a
  // channel that cannot let the owner read, or a stream whose reader does not run.
  class OwnerReads {
   public:
    explicit OwnerReads(DeviceStream& stream) : stream_(stream) { stream_.readForOwner(true); }
    ~OwnerReads() { stream_.readForOwner(false); }
    OwnerReads(const OwnerReads&) = delete;
    OwnerReads& operator=(const OwnerReads&) = delete;

   private:
    DeviceStream& stream_;
  };

  Device& device() const { return device_; }
  const StreamSettings& settings() const { return settings_; }
  // The channel the bytes move through; null for a device of no valid kind.
  ByteChannel* channel() const { return channel_.get(); }
  // True while a reader thread runs for this stream.
  bool readerRunning() const { return readerThread_.joinable(); }

 private:
  Outcome openEndpoint(Endpoint endpoint);
  void readForOwner(bool ownerReads);
  bool ownerReads() const;
  // A fixed pause of the stream, cut short when the run's cancel ends waits.
  void pause(std::chrono::milliseconds length);
  bool holdsDevice() const { return channel_ && channel_->isOpen(); }

  // Reader thread.
  void launchReader();
  void readerLoop();
  void stopReader();
  void traceFromReader(std::string text);
  void writeReaderTrace();
  // Owner. The traffic log's line of a device that is gone, once per opening.
  void noteDeviceGone();

  Device& device_;
  std::unique_ptr<ByteChannel> channel_;
  WriteNames writeNames_;
  ChunkQueue received_;
  ReaderSignals signals_;
  StreamShared shared_{received_, signals_, {}};
  std::thread readerThread_;
  std::unique_ptr<platform::WakeUp> readerWakeUp_;
  bool readerEventsCreated_ = false;
  StreamSettings settings_;
  // Wakes the owner's wait for a chunk, or on the device, when the run is cancelled, while
  // the stream is open.
  RunCancel::Waker cancelWaker_;
  platform::WakeUp ownerWakeUp_;
  bool ownerReading_ = false;
  bool goneNoted_ = false;

  // Trace lines of the reader, written to the traffic log by the owner at its next stream
  // operation (the logger belongs to the owner's thread).
  struct TraceLine {
    std::string stamp;
    std::string text;
  };
  std::mutex traceMutex_;
  std::vector<TraceLine> pendingTrace_;
};

}  // namespace zentup
