#include <windows.h>

#include <algorithm>
#include <chrono>

#include "platform/serial_port.h"
#include "platform/win32/serial_settings_win32.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wake_up_win32.h"

namespace zentup::platform {

// One OVERLAPPED and one manual-reset event per direction: the owner writes while the reader
// reads, both at once on the same handle.
struct SerialPort::Native {
  UniqueHandle port;
  UniqueHandle readDone;
  UniqueHandle writeDone;
  ReadTiming timing = ReadTiming::FirstByteThenWaiting;
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kReadWindow{10};

// The port's name widened character by character, as the port path is plain ASCII.
std::wstring widened(const std::string& path) { return std::wstring(path.begin(), path.end()); }

UniqueHandle manualResetEvent() { return UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

// Waits out the rest of a read window on the stop event alone; true when stopped.
bool waitOut(HANDLE stop, Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
  return WaitForSingleObject(stop, wait) == WAIT_OBJECT_0;
}

// Milliseconds left until the deadline, at least one, so that a wait is never a mere poll.
DWORD msUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 1 ? static_cast<DWORD>(left.count()) : 1;
}

enum class ReadEnd { Completed, Stopped, Failed };

struct ReadResult {
  ReadEnd end = ReadEnd::Failed;
  DWORD count = 0;
  DWORD error = ERROR_SUCCESS;  // Failed: the system's error code
};

ReadResult failedRead() { return {ReadEnd::Failed, 0, GetLastError()}; }

// One overlapped read of up to `size` bytes, waited for together with the stop event and for
// at most `waitMs`. A stop cancels the read and waits for the cancellation to finish before the
// buffer is given back; bytes that came in the meantime are kept. A wait that runs out cancels
// the read the same way and counts as completed with what came: not every driver ends a read
// at the port's read time-out (Wine's port on a pseudo-terminal waits for a byte).
ReadResult readOverlapped(HANDLE port, HANDLE done, std::uint8_t* buffer, DWORD size, HANDLE stop,
                          DWORD waitMs = INFINITE) {
  OVERLAPPED request{};
  request.hEvent = done;
  ResetEvent(done);
  if (!ReadFile(port, buffer, size, nullptr, &request) && GetLastError() != ERROR_IO_PENDING) return failedRead();
  const HANDLE waited[2] = {done, stop};
  const DWORD woken = WaitForMultipleObjects(2, waited, FALSE, waitMs);
  DWORD count = 0;
  if (woken != WAIT_OBJECT_0) {
    CancelIoEx(port, &request);  // ERROR_NOT_FOUND: it had completed already
    GetOverlappedResult(port, &request, &count, TRUE);
    return {woken == WAIT_TIMEOUT ? ReadEnd::Completed : ReadEnd::Stopped, count};
  }
  if (!GetOverlappedResult(port, &request, &count, TRUE)) return failedRead();
  return {ReadEnd::Completed, count};
}

// Bytes the driver holds that no read has taken yet.
DWORD waitingBytes(HANDLE port) {
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(port, &errors, &status)) return 0;
  return status.cbInQue;
}

}  // namespace

SerialPort::SerialPort() : native_(std::make_unique<Native>()) {}
SerialPort::~SerialPort() = default;
SerialPort::SerialPort(SerialPort&&) noexcept = default;
SerialPort& SerialPort::operator=(SerialPort&&) noexcept = default;

SerialOpenResult SerialPort::open(const std::string& path, const SerialLine& line, ReadTiming timing) {
  close();
  // Opened without sharing: no other program gets the port while this opening holds it.
  UniqueHandle port(CreateFileW(widened(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
  if (!port.valid()) {
    const DWORD error = GetLastError();
    const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    return {busy ? SerialOpenStatus::Busy : SerialOpenStatus::OpenFailed, static_cast<int>(error)};
  }
  DCB dcb{};
  if (!buildDeviceControlBlock(line, dcb)) return {SerialOpenStatus::SettingsFailed, ERROR_INVALID_PARAMETER};
  if (!SetCommState(port.get(), &dcb)) return {SerialOpenStatus::SettingsFailed, static_cast<int>(GetLastError())};
  COMMTIMEOUTS timeouts = timeoutsFor(timing);
  if (!SetCommTimeouts(port.get(), &timeouts)) {
    return {SerialOpenStatus::TimeoutsFailed, static_cast<int>(GetLastError())};
  }
  // A port without modem lines (Wine's port on a pseudo-terminal) answers "not supported";
  // it still carries bytes. Any other refusal is a port that cannot be set up.
  if (!EscapeCommFunction(port.get(), SETRTS) && GetLastError() != ERROR_NOT_SUPPORTED) {
    return {SerialOpenStatus::SettingsFailed, static_cast<int>(GetLastError())};
  }
  PurgeComm(port.get(), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  UniqueHandle readDone = manualResetEvent();
  UniqueHandle writeDone = manualResetEvent();
  if (!readDone.valid() || !writeDone.valid()) {
    return {SerialOpenStatus::OpenFailed, static_cast<int>(GetLastError())};
  }
  native_->port = std::move(port);
  native_->readDone = std::move(readDone);
  native_->writeDone = std::move(writeDone);
  native_->timing = timing;
  return {SerialOpenStatus::Opened, 0};
}

bool SerialPort::isOpen() const { return native_ && native_->port.valid(); }

void SerialPort::close() {
  if (native_) native_->port.reset();
}

// The port's write time-out (1 ms per byte plus 60 s) bounds the write: its completion is
// waited for, and a count short of the whole is a write that ran out of time.
SerialWriteResult SerialPort::write(const std::uint8_t* data, std::size_t count) {
  if (!isOpen()) return {SerialWriteStatus::CouldNotStart, 0, ERROR_INVALID_HANDLE};
  OVERLAPPED request{};
  request.hEvent = native_->writeDone.get();
  ResetEvent(request.hEvent);
  const HANDLE port = native_->port.get();
  if (!WriteFile(port, data, static_cast<DWORD>(count), nullptr, &request) && GetLastError() != ERROR_IO_PENDING) {
    return {SerialWriteStatus::CouldNotStart, 0, static_cast<int>(GetLastError())};
  }
  DWORD written = 0;
  if (!GetOverlappedResult(port, &request, &written, TRUE)) {
    return {SerialWriteStatus::NotCompleted, written, static_cast<int>(GetLastError())};
  }
  if (written < count) return {SerialWriteStatus::TimedOut, written, ERROR_TIMEOUT};
  return {SerialWriteStatus::Written, written, 0};
}

// The first byte comes through one-byte reads: a read of one byte completes as soon as it
// arrives (under Wine too, where a longer read would wait out its time-out), and one that
// times out empty after its 10 ms is issued again. Then what the driver holds is taken (up to
// the capacity), or, for a gathering unit, one read waits until the buffer is full or its
// 10 ms have passed.
std::size_t SerialPort::discardWaiting() {
  if (!isOpen()) return 0;
  const DWORD waiting = waitingBytes(native_->port.get());
  PurgeComm(native_->port.get(), PURGE_RXCLEAR);
  return waiting;
}

SerialReadResult SerialPort::readUnit(std::uint8_t* buffer, std::size_t capacity, const WakeUp& stop,
                                      int firstByteTimeoutMs) {
  const HANDLE wake = stop.native().event.get();
  if (!isOpen() || capacity == 0) {
    waitOut(wake, Clock::now() + kReadWindow);
    return {};
  }
  const HANDLE port = native_->port.get();
  const HANDLE done = native_->readDone.get();
  const bool limited = firstByteTimeoutMs >= 0;
  const auto giveUpAt = Clock::now() + std::chrono::milliseconds(limited ? firstByteTimeoutMs : 0);
  std::size_t got = 0;
  while (got == 0) {
    if (limited && Clock::now() >= giveUpAt) return {};
    const auto windowEnd = Clock::now() + kReadWindow;
    const ReadResult first = readOverlapped(port, done, buffer, 1, wake, limited ? msUntil(giveUpAt) : INFINITE);
    if (first.end == ReadEnd::Stopped) return {SerialReadStatus::Read, first.count, 0};
    if (first.end == ReadEnd::Failed) {
      if (meansPortGone(first.error)) return {SerialReadStatus::Gone, 0, static_cast<int>(first.error)};
      waitOut(wake, windowEnd);
      return {};
    }
    got = first.count;
    // A read that ended empty before its window (a port that hung up) must not make a loop.
    if (got == 0 && waitOut(wake, windowEnd)) return {};
  }
  const DWORD room = static_cast<DWORD>(std::min<std::size_t>(capacity - got, MAXDWORD));
  const DWORD wanted =
      native_->timing == ReadTiming::GatherUntilFull ? room : std::min(room, waitingBytes(port));
  if (wanted == 0) return {SerialReadStatus::Read, got, 0};
  // A port that goes away now gives the bytes read so far; the next unit says Gone.
  const ReadResult rest = readOverlapped(port, done, buffer + got, wanted, wake);
  return {SerialReadStatus::Read, got + rest.count, 0};
}

}  // namespace zentup::platform
