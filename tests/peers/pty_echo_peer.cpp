// A serial peer for programs that cannot make a pseudo-terminal themselves (the Windows
// tests and benchmark under Wine, which reach it as a COM port): opens a pseudo-terminal,
// prints its port's path on standard output, and sends back every byte it receives, until it
// is stopped (SIGTERM).
//
//   zentup_pty_echo_peer            (prints "/dev/pts/N", then echoes)
//
// The peer keeps the port side open itself and raw, so that a program opening and closing
// the port never makes the link hang up, and the line discipline echoes nothing of its own.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

bool openPseudoTerminal(int& master, int& port) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
  const char* name = ptsname(master);
  if (name == nullptr) return false;
  port = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (port < 0) return false;
  termios settings{};
  if (tcgetattr(port, &settings) != 0) return false;
  cfmakeraw(&settings);
  if (tcsetattr(port, TCSANOW, &settings) != 0) return false;
  std::printf("%s\n", name);
  std::fflush(stdout);
  return true;
}

bool writeAll(int fd, const unsigned char* data, ssize_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, data, static_cast<size_t>(count));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    count -= written;
  }
  return true;
}

}  // namespace

int main() {
  int master = -1;
  int port = -1;
  if (!openPseudoTerminal(master, port)) {
    std::perror("zentup_pty_echo_peer");
    return 1;
  }
  unsigned char buffer[4096];
  while (true) {
    pollfd watched{master, POLLIN, 0};
    if (poll(&watched, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    const ssize_t count = read(master, buffer, sizeof(buffer));
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0 || !writeAll(master, buffer, count)) return 1;
  }
}
