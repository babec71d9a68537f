#pragma once
// One connection of a hidapi stand-in to the virtual scanner, the part of the HID wire client
// that differs between the platforms: on Linux a Unix stream socket to the path named by
// ZENTUP_VIRTUAL_HID (scanner_connection_posix.cpp), for the Windows program a TCP connection
// to the loopback address named by ZENTUP_VIRTUAL_HID_TCP (scanner_connection_win32.cpp).
// Each platform's file also says how much of one write the client passes on.
//
// A connection belongs to the caller that made it; the client serialises its sends and its
// receives (one mutex each), so one thread may send while another receives.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/bytes.h"

namespace zentup::vscanner::wire {

enum class Readiness { Readable, TimedOut, Failed };

class ScannerConnection {
 public:
  // Connects to the scanner the environment names; a connection that is not open, with
  // `error` saying why, when there is none or it cannot be reached.
  static ScannerConnection toScanner(std::wstring& error);

  ScannerConnection() = default;
  ~ScannerConnection() { close(); }
  ScannerConnection(ScannerConnection&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
  ScannerConnection& operator=(ScannerConnection&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
  }
  ScannerConnection(const ScannerConnection&) = delete;
  ScannerConnection& operator=(const ScannerConnection&) = delete;

  bool isOpen() const { return handle_ != kNoHandle; }
  // False when the connection broke before every byte went.
  bool sendAll(const Bytes& bytes);
  // False when the connection ended or broke before `size` bytes came.
  bool receiveAll(std::uint8_t* data, std::size_t size);
  // Waits up to `timeoutMs` (negative: for ever) until there is something to read.
  Readiness waitReadable(int timeoutMs);

 private:
  // A socket descriptor or a Winsock SOCKET; -1 is neither.
  static constexpr std::intptr_t kNoHandle = -1;

  explicit ScannerConnection(std::intptr_t handle) : handle_(handle) {}
  void close();

  std::intptr_t handle_ = kNoHandle;
};

// Readies what connections need (Winsock); false when that failed.
bool connectionsReady();

// The most bytes of one hid_write the client passes on and reports as written.
std::size_t writeLimit();

}  // namespace zentup::vscanner::wire
