#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "channel/stream_settings.h"
#include "config/property_store.h"
#include "config/time_scale.h"
#include "platform/usb_sysfs.h"
#include "channel/chunk_queue.h"
#include "channel/hid_discovery.h"
#include "channel/reader_signals.h"
#include "channel_test_support.h"
#include "protocol/stream_settings_reading.h"
#include "support/scoped_environment.h"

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

TEST(ReaderSignals, TheGateWakesTheReaderAndExitWins) {
  ReaderSignals signals;
  signals.arm();
  EXPECT_TRUE(signals.running());
  EXPECT_FALSE(signals.gateOpen());
  std::thread owner([&signals] {
    std::this_thread::sleep_for(20ms);
    signals.openGate();
  });
  EXPECT_EQ(signals.waitForReadOrExit(), ReaderSignals::Wake::Read);
  owner.join();
  signals.requestExit();
  EXPECT_FALSE(signals.running());
  EXPECT_EQ(signals.waitForReadOrExit(), ReaderSignals::Wake::Exit);
  const auto start = Clock::now();
  EXPECT_TRUE(signals.exitRequestedWithin(20s));
  EXPECT_LT(Clock::now() - start, 10s);  // ended by the request made before, not by the pause
}

TEST(ReaderSignals, AReaderThatDoesNotReadWaitsUntilToldToOrSuspended) {
  ReaderSignals signals;
  signals.arm(false);
  signals.openGate();
  EXPECT_FALSE(signals.readWanted());
  std::thread owner([&signals] {
    std::this_thread::sleep_for(20ms);
    signals.setReading(true);
  });
  EXPECT_EQ(signals.waitForReadOrExit(), ReaderSignals::Wake::Read);
  owner.join();
  signals.closeGate();
  EXPECT_FALSE(signals.readWanted());
  std::thread suspender([&signals] {
    std::this_thread::sleep_for(20ms);
    signals.setSuspended(true);
  });
  EXPECT_EQ(signals.waitForReadOrExit(), ReaderSignals::Wake::Suspended);
  suspender.join();
  signals.requestExit();
  EXPECT_EQ(signals.waitForReadOrExit(), ReaderSignals::Wake::Exit);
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

class Settings : public test::ChannelTest {};

TEST_F(Settings, TimeScaleScalesFixedPauses) {
  struct Case {
    const char* properties;
    int expected;
  };
  const Case cases[] = {
      {"{}", 1000},
      {R"({"dev": {"time_scale_percent": 50}})", 500},
      {R"({"dev": {"time_scale_percent": 0}})", 0},
      {R"({"dev": {"time_scale_percent": -20}})", 0},
      {R"({"dev": {"time_scale_percent": "10"}})", 1000},
  };
  for (const Case& c : cases) {
    useProperties(c.properties);
    EXPECT_EQ(scaledMilliseconds(1000, timeScalePercent(propertyStore())), c.expected) << c.properties;
  }
}

TEST_F(Settings, VendorIdsSearched) {
  struct Case {
    const char* properties;
    std::vector<std::uint16_t> expected;
  };
  const Case cases[] = {
      {R"({"ScannerVendorId": "5E7A"})", {0x5E7A, 0x03F0}},
      {R"({"ScannerVendorId": "5e7a"})", {0x5E7A, 0x03F0}},
      {"{}", {0x03F0}},
      {R"({"ScannerVendorId": ""})", {0x03F0}},
      {R"({"ScannerVendorId": "zz"})", {0x03F0}},
      {R"({"ScannerVendorId": "5E7Q"})", {0x03F0}},
      {R"({"ScannerVendorId": " "})", {0x03F0}},
      {R"({"ScannerVendorId": 24186})", {0x03F0}},
  };
  for (const Case& c : cases) {
    useProperties(c.properties);
    EXPECT_EQ(searchedVendorIds(readStreamSettings(propertyStore()).scannerVendorId), c.expected) << c.properties;
  }
}

// A device tree with two scanners: 1-1 with two HID interfaces, 1-2 with one, and a HID
// node that is not on USB.
class UsbTree : public ::testing::Test {
 protected:
  void SetUp() override {
    usbDevice("devices/pci0000:00/usb1/1-1");
    usbDevice("devices/pci0000:00/usb1/1-2");
    hidNode("hidraw0", "devices/pci0000:00/usb1/1-1/1-1:1.0");
    hidNode("hidraw1", "devices/pci0000:00/usb1/1-1/1-1:1.1");
    hidNode("hidraw2", "devices/pci0000:00/usb1/1-2/1-2:1.0");
    hidNode("hidraw3", "devices/platform/i2c-1");
  }

  std::string root() const { return folder_.path(); }

  void writeUevent(const std::string& folder, const std::string& content) {
    std::filesystem::create_directories(folder_.file(folder));
    test::writeFile(folder_.file(folder + "/uevent"), content);
  }
  void usbDevice(const std::string& folder) { writeUevent(folder, "DEVTYPE=usb_device\n"); }
  void hidNode(const std::string& name, const std::string& parent) {
    writeUevent(parent, "DEVTYPE=usb_interface\n");
    const std::string hid = parent + "/0003:5E7A:7C42.000" + name.substr(6);
    writeUevent(hid, "HID_ID=0003:00005E7A:00007C42\n");
    writeUevent(hid + "/hidraw/" + name, "MAJOR=240\n");
    std::filesystem::create_directory_symlink("../..", folder_.file(hid + "/hidraw/" + name + "/device"));
    std::filesystem::create_directories(folder_.file("class/hidraw"));
    std::filesystem::create_directory_symlink("../../" + hid + "/hidraw/" + name,
                                              folder_.file("class/hidraw/" + name));
  }

  test::TempFolder folder_;
};

TEST_F(UsbTree, InterfacesOfOneScannerShareTheirUsbDevice) {
  const test::ScopedEnvironment tree("ZENTUP_SYSFS_ROOT", root());
  const std::string first = platform::usbDeviceOfHidNode("/dev/hidraw0");
  EXPECT_EQ(first, std::filesystem::canonical(folder_.file("devices/pci0000:00/usb1/1-1")).string());
  EXPECT_EQ(platform::usbDeviceOfHidNode("/dev/hidraw1"), first);
  const std::string second = platform::usbDeviceOfHidNode("/dev/hidraw2");
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, first);
}

TEST_F(UsbTree, UnresolvableNodesHaveNoUsbDevice) {
  const test::ScopedEnvironment tree("ZENTUP_SYSFS_ROOT", root());
  EXPECT_EQ(platform::usbDeviceOfHidNode("/dev/hidraw3"), "");
  EXPECT_EQ(platform::usbDeviceOfHidNode("/dev/hidraw9"), "");
  EXPECT_EQ(platform::usbDeviceOfHidNode(""), "");
}

}  // namespace
}  // namespace zentup
