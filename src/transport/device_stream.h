#pragma once
// DeviceStream: one connection to one scanner. A step that talks to a device constructs a
// stream on the borrowed Device, opens the scanner or the flash endpoint, writes with
// BytesWrite, collects the answer with BytesRead and destroys the stream, which closes
// what it opened.
//
// Threads: every public operation belongs to the thread that created the stream (the
// owner). An open stream runs one reader thread that reads the link whenever the read gate
// is open and queues what arrives as chunks; every write closes the gate while it runs, and
// the gate starts closed, so a conversation always begins with a write by the owner. Each
// write first drops the chunks still queued (late answers to earlier requests). On a HID
// device no two hidapi calls ever overlap: every call holds one lock, the owner reads the
// answer it waits for itself, and the reader only collects what comes after the owner gave
// up waiting (see reader_thread.cpp). The reader is always stopped and joined before the
// device is released.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/device.h"
#include "platform/bytes.h"
#include "platform/serial_port.h"
#include "platform/wake_up.h"
#include "transport/chunk_queue.h"
#include "transport/hid_library.h"
#include "transport/outcome.h"
#include "transport/reader_signals.h"

namespace zentup {

class DeviceStream {
 public:
  // Initialises the HID library once per process and reads "dev.threading_debug" and
  // "suspend_ms" quietly.
  explicit DeviceStream(Device& device);
  // Closes the stream and shuts the HID library down again.
  virtual ~DeviceStream();
  DeviceStream(const DeviceStream&) = delete;
  DeviceStream& operator=(const DeviceStream&) = delete;

  // Opens the scanner endpoint (serial port, or the HID interface of the configured usage)
  // and starts the reader. Empty text on success.
  std::string ScannerEndpointOpen();
  // Opens the flash endpoint (serial port, or the HID interface of usage 0xA000) and starts
  // the reader.
  Outcome FlashEndpointOpen();
  // Stops and joins the reader (then pauses 1000 ms, the pacing scanners are used to) and
  // releases the device. Always returns empty text; closing a closed stream does nothing.
  std::string close();
  // Stops and joins the reader and pauses 1000 ms; the device stays open for writing, but
  // nothing more is read.
  void halt();
  // Puts the reader to sleep (true) or wakes it (false). Does nothing when "suspend_ms" is
  // below 1.
  void Suspend(bool suspend);

  // Drops the chunks still queued ("Dropped N stale bytes" in the traffic log when there
  // were any), then writes the bytes on the link of the device; the number written, 0 on
  // any failure.
  int BytesWrite(const Bytes& bytes);
  // Waits up to `timeoutMs` for the next received chunk and appends it to `buffer`; its
  // size, or 0 when none came (at once when `timeoutMs` is 0 or less). One chunk at most.
  int BytesRead(int timeoutMs, Bytes& buffer);

  Device& device() const { return device_; }
  // True while a reader thread runs for this stream.
  bool readerRunning() const { return readerThread_.joinable(); }

 private:
  friend Outcome openHidByUsage(DeviceStream& stream, int usage);

  Outcome openEndpoint(bool flash);
  Outcome openSerialPort();
  bool holdsDevice() const;
  void adoptHidDevice(HidDeviceHandle device);
  void releaseDevice();
  // On HID the owner reads the answers it waits for; on the serial links the reader reads
  // whenever the gate is open.
  bool ownerReadsAnswers() const { return device_.kind() == KindUsbOem; }

  // Reader thread (reader_thread.cpp).
  void launch_read_thread_windows();
  void read_thread();
  // One read unit of the link; what came is queued as one chunk.
  void readUnit(Bytes& buffer);
  void hidReadUnit(Bytes& buffer);
  int hidReadSlice(Bytes& buffer, std::chrono::milliseconds slice);
  void stopReader();
  void clearActiveStream();
  void traceFromReader(std::string text);
  void writeReaderTrace();

  // Write and read paths (stream_io.cpp).
  int UsbBytesWrite(const Bytes& bytes);
  int UsbBytesWrite_windows(const Bytes& bytes);
  int SerialBytesWrite(const Bytes& bytes);
  int ServiceBytesWrite(const Bytes& bytes);
  int serialPortWrite(const char* operation, const Bytes& bytes, bool truncateDump);
  int serial_write_windows(const Bytes& bytes);
  int takeChunk(Bytes& buffer);
  int hidBytesRead(ChunkQueue::Clock::time_point deadline, Bytes& buffer);
  int hidReadByOwner(ChunkQueue::Clock::time_point deadline, Bytes& buffer);
  int reportTaken(const Bytes& report, Bytes& buffer);
  void dropStaleChunks();

  Device& device_;
  platform::SerialPort serialPort_;
  HidDeviceHandle hidDevice_;
  // Held by every hidapi call on hidDevice_ (reads, writes, closing).
  std::mutex hidCalls_;
  ChunkQueue received_;
  Bytes taken_;  // the owner's buffer for the chunk it takes; goes round with the reader's
  Bytes ownerReport_;  // the owner's buffer for the HID reports it reads
  std::thread readerThread_;
  ReaderSignals signals_;
  std::unique_ptr<platform::WakeUp> readerWakeUp_;
  bool readerEventsCreated_ = false;
  int suspendMs_ = 1;
  bool threadingDebug_ = false;

  // Trace lines of the reader, written to the traffic log by the owner at its next stream
  // operation (the logger belongs to the owner's thread).
  struct TraceLine {
    std::string stamp;
    std::string text;
  };
  std::mutex traceMutex_;
  std::vector<TraceLine> pendingTrace_;
};

// The stream whose reader thread runs (one per process); null when none.
DeviceStream* activeStream();

}  // namespace zentup
