#pragma once
// DeviceStream: one connection to one scanner. A step that talks to a device constructs a
// stream on the borrowed Device, opens the scanner or the flash endpoint, writes with
// BytesWrite, collects the answer with BytesRead and destroys the stream, which closes
// what it opened.
//
// Threads: every public operation belongs to the thread that created the stream (the
// owner). An open stream runs one reader thread that reads the link whenever the read gate
// is open and queues what arrives as chunks; every write closes the gate while it runs, and
// the gate starts closed, so a conversation always begins with a write by the owner. The
// reader is always stopped and joined before the device is released.

#include <atomic>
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

  // Writes the bytes on the link of the device; the number written, 0 on any failure.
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
  void adoptHidDevice(HidDeviceHandle device) { hidDevice_ = std::move(device); }
  void releaseDevice();

  // Reader thread (reader_thread.cpp).
  void launch_read_thread_windows();
  void read_thread();
  std::size_t readUnit(Bytes& buffer);
  std::size_t hidReadUnit(Bytes& buffer);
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

  Device& device_;
  platform::SerialPort serialPort_;
  HidDeviceHandle hidDevice_;
  ChunkQueue received_;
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
