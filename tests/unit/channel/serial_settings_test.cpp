/*
 * Checks that platform::buildLineSettings turns a SerialLine into raw termios flags and refuses
 * values that have no termios form. Each check starts from settings filled with canonical-mode and
 * flow-control flags, so every one of them must be cleared. A last test opens a port through
 * Connection at several baud rates and reads the speed back from the pseudo-terminal's master
 * side.
 */
#include <gtest/gtest.h>
#include <termios.h>

#include "config/property_store.h"
#include "platform/posix/serial_speed_posix.h"
#include "platform/posix/serial_termios.h"
#include "channel/device_stream.h"
#include "channel_test_support.h"
#include "protocol/stream_settings_reading.h"
#include "protocol/connection.h"

namespace zentup {
namespace {

using platform::SerialLine;

// Builds a SerialLine from its four fields; parity and stop bits use the codes the cases below
// label.
SerialLine line(int baudRate, int parity, int stopBits, int dataBits) {
  SerialLine result;
  result.baudRate = baudRate;
  result.parity = parity;
  result.stopBits = stopBits;
  result.dataBits = dataBits;
  return result;
}

// Settings as a terminal in canonical mode with flow control would hold them.
termios busySettings() {
  // Every flag set here is one the conversion must clear. The speed of 38400 makes a speed that is
  // left unchanged visible.
  termios settings{};
  settings.c_iflag = IXON | IXOFF | ICRNL | INPCK;
  settings.c_oflag = OPOST | ONLCR;
  settings.c_lflag = ICANON | ECHO | ISIG;
  settings.c_cflag = CRTSCTS | CS8 | PARENB | CSTOPB;
  cfsetispeed(&settings, B38400);
  cfsetospeed(&settings, B38400);
  return settings;
}

// The rows show the codes in use: parity 0 none, 1 odd, 2 even, 3 mark, 4 space; stop bits 0 give
// one and 2 give two. 14400 has no B constant, so the termios speed stays the B38400 it started
// with.
TEST(SerialSettings, TheLineBecomesRawTermiosFlags) {
  struct Case {
    const char* name;
    SerialLine line;
    tcflag_t size;
    tcflag_t parity;  // of PARENB, PARODD, CMSPAR
    bool twoStopBits;
    speed_t speed;
  };
  const Case cases[] = {
      {"9600 8N1", line(9600, 0, 0, 8), CS8, 0, false, B9600},
      {"1200 7O1", line(1200, 1, 0, 7), CS7, PARENB | PARODD, false, B1200},
      {"2400 8E2", line(2400, 2, 2, 8), CS8, PARENB, true, B2400},
      {"4800 7M1", line(4800, 3, 0, 7), CS7, PARENB | PARODD | CMSPAR, false, B4800},
      {"115200 8S1", line(115200, 4, 0, 8), CS8, PARENB | CMSPAR, false, B115200},
      {"14400 keeps the speed for termios2", line(14400, 0, 0, 8), CS8, 0, false, B38400},
  };
  for (const Case& c : cases) {
    termios settings = busySettings();
    ASSERT_TRUE(platform::buildLineSettings(c.line, settings)) << c.name;
    EXPECT_EQ(settings.c_cflag & CSIZE, c.size) << c.name;
    EXPECT_EQ(settings.c_cflag & (PARENB | PARODD | CMSPAR), c.parity) << c.name;
    EXPECT_EQ((settings.c_cflag & CSTOPB) != 0, c.twoStopBits) << c.name;
    EXPECT_EQ(cfgetospeed(&settings), c.speed) << c.name;
    EXPECT_EQ(cfgetispeed(&settings), c.speed) << c.name;
    // After conversion the receiver is on and modem lines are ignored; hardware and software flow
    // control, input translation, canonical mode, echo, signals and output processing are all off.
    EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD)) << c.name;
    EXPECT_EQ(settings.c_cflag & CRTSCTS, 0u) << c.name;
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | INPCK | ICRNL), 0u) << c.name;
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u) << c.name;
    EXPECT_EQ(settings.c_oflag & OPOST, 0u) << c.name;
  }
}

// Refused here: 6 or 9 data bits, parity 5 or -1, stop bits 1, and a zero or negative baud rate.
TEST(SerialSettings, ValuesWithoutATermiosFormAreRefused) {
  const SerialLine refused[] = {
      line(9600, 0, 0, 6), line(9600, 0, 0, 9), line(9600, 5, 0, 8), line(9600, -1, 0, 8),
      line(9600, 0, 1, 8), line(0, 0, 0, 8),   line(-9600, 0, 0, 8),
  };
  for (const SerialLine& l : refused) {
    termios settings = busySettings();
    EXPECT_FALSE(platform::buildLineSettings(l, settings))
        << l.baudRate << " " << l.parity << " " << l.stopBits << " " << l.dataBits;
  }
}

using SerialSpeed = test::ChannelTest;

// 14400 is included although it has no B constant, so the opened port must reach that speed
// another way for the read-back to match.
TEST_F(SerialSpeed, TheOpenedPortRunsAtTheDevicesBaudRate) {
  for (const int baudRate : {1200, 9600, 14400, 115200}) {
    test::PtyPeer peer;
    SerialDevice device(test::serialLine(baudRate));
    device.setPath(peer.portPath());
    Connection connection(device, readStreamSettings(propertyStore()));
    DeviceStream& stream = connection.stream();
    ASSERT_EQ(stream.ScannerEndpointOpen(), "") << baudRate;
    EXPECT_EQ(platform::readLineSpeed(peer.masterFd()), baudRate);
  }
}

}  // namespace
}  // namespace zentup
