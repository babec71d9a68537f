#pragma once
// A serial port opened raw for a scanner link: the device's line settings, no flow control,
// RTS raised, both queues flushed after opening. Every opening is exclusive: no other
// program, and no other opening of this one, gets the port while it is open (POSIX: an flock
// on the descriptor, which stops root too, and TIOCEXCL, cleared again before the close;
// Windows: the port opened without sharing). Reads come in units that keep the timing
// the scanner protocols were tuned to; writes are bounded by 1 ms per byte plus 60 s.
//
// Threads: open and close belong to the owner while no read is running; the owner writes
// while one reader thread calls readUnit, both at once. The port is closed when destroyed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zentup::platform {

class WakeUp;

// The serial line in the encodings of the device records.
struct SerialLine {
  int baudRate = 9600;
  int parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  int stopBits = 0;  // 0 one stop bit, 2 two stop bits
  int dataBits = 8;  // 7 or 8
};

// How one read unit collects bytes.
enum class ReadTiming {
  // Waits for the first byte (until it comes or the reader stops), then takes what is waiting.
  FirstByteThenWaiting,
  // Waits for the first byte, then gathers until the buffer is full or 10 ms have passed
  // (single-cable links).
  GatherUntilFull,
};

// Where an opening stopped; errorCode carries the system's error number.
// Busy: another opening holds the port (POSIX EBUSY or EWOULDBLOCK; Windows errors 5 and 32).
enum class SerialOpenStatus { Opened, OpenFailed, SettingsFailed, TimeoutsFailed, Busy };

struct SerialOpenResult {
  SerialOpenStatus status = SerialOpenStatus::OpenFailed;
  int errorCode = 0;
};

enum class SerialWriteStatus {
  Written,       // every byte was handed to the port
  TimedOut,      // the bound ran out; count says how many went
  CouldNotStart, // the first attempt failed
  NotCompleted,  // failed after the write had started
};

struct SerialWriteResult {
  SerialWriteStatus status = SerialWriteStatus::Written;
  std::size_t count = 0;
  int errorCode = 0;
};

// What one read unit brought.
enum class SerialReadStatus {
  Read,  // `count` bytes, none when silence, a stop or the wait's bound ended the unit
  // The device is gone: a USB serial adapter or virtual COM port unplugged, the other side of
  // a pseudo-terminal closed. No read brings anything any more. A plain UART cannot tell: a
  // scanner that vanishes behind it is silence.
  Gone,
};

struct SerialReadResult {
  SerialReadStatus status = SerialReadStatus::Read;
  std::size_t count = 0;
  int errorCode = 0;  // Gone: the system's error number; 0 for a hang-up it gave none for
};

// Largest read unit of a serial link.
inline constexpr std::size_t kSerialReadUnit = 32;

class SerialPort {
 public:
  SerialPort();
  ~SerialPort();
  SerialPort(SerialPort&&) noexcept;
  SerialPort& operator=(SerialPort&&) noexcept;

  // Owner. Opens the port at `path` (closing any port held before). On failure nothing
  // stays open.
  SerialOpenResult open(const std::string& path, const SerialLine& line, ReadTiming timing);
  bool isOpen() const;
  // Owner, with no reader running.
  void close();

  // Owner. Writes all bytes, waiting for room as long as the bound allows.
  SerialWriteResult write(const std::uint8_t* data, std::size_t count);

  // Reader, or the owner while no reader reads. One read unit of at most `capacity` bytes,
  // with the timing chosen at opening. The wait for the first byte lasts until `stop` is
  // signalled, or at most `firstByteTimeoutMs` when that is not negative. A device that hung
  // up or vanished gives Gone at once (bytes that came before the hang-up are read first,
  // and the next unit says Gone); any other failing port still takes its 10 ms and reads
  // nothing, so a loop of reads never spins.
  SerialReadResult readUnit(std::uint8_t* buffer, std::size_t capacity, const WakeUp& stop,
                            int firstByteTimeoutMs = -1);
  // Owner, while no reader reads. Reads and throws away what the port holds now, without
  // waiting; the number of bytes.
  std::size_t discardWaiting();

  struct Native;

 private:
  std::unique_ptr<Native> native_;
};

}  // namespace zentup::platform
