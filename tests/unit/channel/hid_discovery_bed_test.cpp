// HID discovery against hidapi's own hidraw backend, in a umockdev test bed that plays a
// USB bus with scanners on it. The bed needs the umockdev preload from the start of the
// process, so a launcher test runs this binary again with it for the UmockdevHid tests.

#ifdef ZENTUP_HAVE_UMOCKDEV

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <linux/hidraw.h>
#include <umockdev.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "config/property_store.h"
#include "support/child_tests.h"
#include "channel/device_stream.h"
#include "channel/hid_discovery.h"
#include "channel_test_support.h"
#include "protocol/stream_settings_reading.h"
#include "protocol/connection.h"

namespace zentup {
namespace {

using namespace std::chrono_literals;

bool underUmockdev() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

TEST(HidDiscoveryBed, RunsTheBedTestsUnderUmockdev) {
  if (underUmockdev()) GTEST_SKIP() << "this is the run under umockdev";
  const test::ChildTestRun child =
      test::runThisProgramWithPreload("UmockdevHid.*", "libumockdev-preload.so.0");
  ASSERT_TRUE(child.started);
  EXPECT_EQ(child.exitStatus, 0) << test::quotedChildOutput(child.output);
}

struct HidNode {
  const char* usbDevice;  // "1-1"
  int interface;
  int index;              // hidrawN
  const char* vendorId;   // 8 hexadecimal digits as in HID_ID
  int usage;
};

// Two scanners of the maker (1-1 and 1-2), each with its scanner interface (usage 4B00)
// and its flash interface (A000), and one of the second vendor id (1-3, usage 4A00).
constexpr HidNode kBus[] = {
    {"1-1", 0, 0, "00005E7A", 0x4B00}, {"1-1", 1, 1, "00005E7A", 0xA000},
    {"1-2", 0, 2, "00005E7A", 0x4B00}, {"1-2", 1, 3, "00005E7A", 0xA000},
    {"1-3", 0, 4, "000003F0", 0x4A00},
};

std::string usbDevicePath(const std::string& name) { return "/devices/pci0000:00/usb1/" + name; }

std::string hidDevicePath(const HidNode& node) {
  return usbDevicePath(node.usbDevice) + "/" + node.usbDevice + ":1." + std::to_string(node.interface) +
         "/0003:" + std::string(node.vendorId + 4) + ":7C42.000" + std::to_string(node.index + 1);
}

std::string describeUsbDevice(const std::string& name) {
  return "P: " + usbDevicePath(name) +
         "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idProduct=7C42\nA: manufacturer=Maker"
         "\nA: product=Scanner\nA: bcdDevice=0100\n\n";
}

// Interface, HID device with a report descriptor of one collection of the usage, and the
// hidraw node with its device node (a pseudo-terminal).
std::string describeHidNode(const HidNode& node) {
  char usage[8];
  std::snprintf(usage, sizeof(usage), "%02X%02X", node.usage & 0xFF, (node.usage >> 8) & 0xFF);
  const std::string hid = hidDevicePath(node);
  const std::string raw = "hidraw" + std::to_string(node.index);
  return "P: " + hid.substr(0, hid.rfind('/')) + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface" +
         "\nA: bInterfaceNumber=0" + std::to_string(node.interface) + "\n\n" +
         "P: " + hid + "\nE: SUBSYSTEM=hid\nE: HID_ID=0003:" + node.vendorId + ":00007C42" +
         "\nE: HID_NAME=Maker Scanner\nE: HID_UNIQ=\nH: report_descriptor=0600FF0A" + usage +
         "A101C0\n\n" + "P: " + hid + "/hidraw/" + raw + "\nN: " + raw +
         "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/" + raw + "\n\n";
}

// hidapi asks every node it opens for its report descriptor size.
gboolean answerIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
  if (umockdev_ioctl_client_get_request(client) != HIDIOCGRDESCSIZE) return FALSE;
  GError* error = nullptr;
  UMockdevIoctlData* size =
      umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(int), &error);
  if (size == nullptr) return FALSE;
  const int descriptorSize = 9;
  std::memcpy(size->data, &descriptorSize, sizeof(descriptorSize));
  umockdev_ioctl_client_complete(client, 0, 0);
  return TRUE;
}

class HidBus {
 public:
  HidBus() : bed_(umockdev_testbed_new()), handler_(umockdev_ioctl_base_new()) {
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(answerIoctl), nullptr);
    std::string description;
    std::string lastUsbDevice;
    for (const HidNode& node : kBus) {
      if (lastUsbDevice != node.usbDevice) description += describeUsbDevice(node.usbDevice);
      lastUsbDevice = node.usbDevice;
      description += describeHidNode(node);
    }
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(bed_, description.c_str(), &error)) {
      ADD_FAILURE() << error->message;
      return;
    }
    const std::string root = rootDir();
    for (const HidNode& node : kBus) {
      const std::string raw = "hidraw" + std::to_string(node.index);
      // The bed gives class devices no "device" link; the kernel does.
      const std::string link = root + "/sys" + hidDevicePath(node) + "/hidraw/" + raw + "/device";
      EXPECT_EQ(symlink("../..", link.c_str()), 0);
      EXPECT_TRUE(umockdev_testbed_attach_ioctl(bed_, ("/dev/" + raw).c_str(), handler_, &error));
    }
  }
  ~HidBus() {
    g_object_unref(handler_);
    g_object_unref(bed_);
  }
  HidBus(const HidBus&) = delete;
  HidBus& operator=(const HidBus&) = delete;

  // What the host wrote to the node, as its scanner side sees it.
  Bytes receive(const std::string& node, std::size_t count, std::chrono::milliseconds timeout) {
    const int fd = umockdev_testbed_get_dev_fd(bed_, node.c_str());
    Bytes received;
    while (received.size() < count) {
      pollfd watched{fd, POLLIN, 0};
      if (poll(&watched, 1, static_cast<int>(timeout.count())) <= 0) break;
      std::uint8_t buffer[128];
      const ssize_t result = ::read(fd, buffer, sizeof(buffer));
      if (result <= 0) break;
      received.insert(received.end(), buffer, buffer + result);
    }
    return received;
  }

  void send(const std::string& node, const Bytes& bytes) {
    const int fd = umockdev_testbed_get_dev_fd(bed_, node.c_str());
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Unplugs a USB device: it goes from the bus with its interfaces and their hidraw nodes,
  // and the nodes hang up, as the kernel's do. The bed's side of a node is a pseudo-terminal's
  // master that the bed closes itself: /dev/null takes its place, which hangs the node up and
  // leaves the bed a descriptor to close.
  void unplug(const std::string& usbDevice) {
    for (const HidNode& node : kBus) {
      if (usbDevice != node.usbDevice) continue;
      const int side = umockdev_testbed_get_dev_fd(bed_, ("/dev/hidraw" + std::to_string(node.index)).c_str());
      const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      ASSERT_GE(nothing, 0);
      EXPECT_EQ(::dup2(nothing, side), side);
      ::close(nothing);
    }
    umockdev_testbed_remove_device(bed_, ("/sys" + usbDevicePath(usbDevice)).c_str());
  }

 private:
  // The bed's root folder; the text it returns is the caller's to free.
  std::string rootDir() const {
    gchar* root = umockdev_testbed_get_root_dir(bed_);
    const std::string text = root;
    g_free(root);
    return text;
  }

  UMockdevTestbed* bed_;
  UMockdevIoctlBase* handler_;
};

class UmockdevHid : public test::ChannelTest {
 protected:
  void SetUp() override {
    if (!underUmockdev()) {
      if (test::preloadRequired()) FAIL() << "started by the launcher test, but umockdev is not preloaded";
      GTEST_SKIP() << "needs the umockdev preload (see the launcher test)";
    }
    ChannelTest::SetUp();
    useProperties(R"({"ScannerVendorId": "5E7A", "dev": {"time_scale_percent": 1}})");
    bus_ = std::make_unique<HidBus>();
  }
  void TearDown() override {
    if (!bus_) return;
    bus_.reset();
    ChannelTest::TearDown();
  }

  std::unique_ptr<HidBus> bus_;
};

TEST_F(UmockdevHid, ParentKeysNameTheUsbDeviceOfTheInterface) {
  EXPECT_EQ(usbParentKey("/dev/hidraw0"), "/sys" + usbDevicePath("1-1"));
  EXPECT_EQ(usbParentKey("/dev/hidraw1"), "/sys" + usbDevicePath("1-1"));
  EXPECT_EQ(usbParentKey("/dev/hidraw3"), "/sys" + usbDevicePath("1-2"));
}

TEST_F(UmockdevHid, TheFirstOpeningTakesTheFirstScannerAndRecordsIt) {
  UsbOemDevice device(0x4B00, true);
  Connection connection(device, readStreamSettings(propertyStore()));
  DeviceStream& stream = connection.stream();
  ASSERT_EQ(stream.ScannerEndpointOpen(), "");
  EXPECT_EQ(device.pathText(), "/dev/hidraw0");
  EXPECT_EQ(device.usbIdentity()->vendorId, 0x5E7A);
  EXPECT_EQ(device.usbIdentity()->productId, 0x7C42);
}

TEST_F(UmockdevHid, TheFlashInterfaceComesFromTheSameScanner) {
  UsbOemDevice device(0x4B00, true);
  device.setPath("/dev/hidraw2");  // the scanner on 1-2 was opened earlier in the run
  Connection connection(device, readStreamSettings(propertyStore()));
  DeviceStream& stream = connection.stream();
  ASSERT_TRUE(stream.FlashEndpointOpen().succeeded());
  EXPECT_EQ(device.pathText(), "/dev/hidraw2");
  EXPECT_EQ(stream.BytesWrite({0x01, 0x02, 0x03, 0x04, 0x05}), 6);
  EXPECT_EQ(bus_->receive("/dev/hidraw3", 6, 1000ms), (Bytes{0x00, 0x01, 0x02, 0x03, 0x04, 0x05}));
  EXPECT_TRUE(bus_->receive("/dev/hidraw1", 1, 50ms).empty());
  const auto wrote = trafficLinesWith("Wrote(");
  ASSERT_EQ(wrote.size(), 1u);
  EXPECT_TRUE(test::isStampedLine(wrote[0], "Wrote(6): 01 02 03 04 05")) << wrote[0];
}

TEST_F(UmockdevHid, TheSecondVendorIdIsSearchedOnlyWhenTheMakersHasNone) {
  UsbOemDevice device(0x4A00, true);
  Connection connection(device, readStreamSettings(propertyStore()));
  DeviceStream& stream = connection.stream();
  ASSERT_EQ(stream.ScannerEndpointOpen(), "");
  EXPECT_EQ(device.pathText(), "/dev/hidraw4");
  EXPECT_EQ(device.usbIdentity()->vendorId, 0x03F0);
}

TEST_F(UmockdevHid, AProductIdOfTheModelFiltersTheInterfaces) {
  UsbOemDevice device(0x4B00, true);
  device.setUsbIdentity(0, 0x7E99);
  Connection connection(device, readStreamSettings(propertyStore()));
  DeviceStream& stream = connection.stream();
  EXPECT_EQ(stream.ScannerEndpointOpen(), "Could not find a device whose usage-value is 0x4b00");
  EXPECT_EQ(device.pathText(), "");
}

TEST_F(UmockdevHid, ReportsOfTheInterfaceBecomeChunks) {
  UsbOemDevice device(0x4B00, true);
  Connection connection(device, readStreamSettings(propertyStore()));
  DeviceStream& stream = connection.stream();
  ASSERT_EQ(stream.ScannerEndpointOpen(), "");
  ASSERT_EQ(stream.BytesWrite({0x10}), 2);
  EXPECT_EQ(bus_->receive("/dev/hidraw0", 2, 1000ms), (Bytes{0x00, 0x10}));
  bus_->send("/dev/hidraw0", {0x06, 0x00, 0x01});
  Bytes answer;
  EXPECT_EQ(stream.BytesRead(2000, answer), 3);
  EXPECT_EQ(answer, (Bytes{0x06, 0x00, 0x01}));
}

// The scanner unplugged while its answer is due: hidapi's own backend fails the read of the
// removed hidraw node, and the wait ends at once.
TEST_F(UmockdevHid, AnUnpluggedScannerEndsTheWaitAtOnce) {
  UsbOemDevice device(0x4B00, true);
  Connection connection(device, readStreamSettings(propertyStore()));
  DeviceStream& stream = connection.stream();
  ASSERT_EQ(stream.ScannerEndpointOpen(), "");
  ASSERT_EQ(stream.BytesWrite({0x10}), 2);
  EXPECT_EQ(bus_->receive("/dev/hidraw0", 2, 1000ms), (Bytes{0x00, 0x10}));
  bus_->unplug("1-1");
  Bytes answer;
  EXPECT_EQ(stream.BytesRead(120000, answer), 0);
  EXPECT_TRUE(stream.deviceGone());
  EXPECT_EQ(trafficLinesWith("DeviceStream::BytesRead: the device is gone (hang-up); nothing more can be read.").size(),
            1u);
}

}  // namespace
}  // namespace zentup

#endif  // ZENTUP_HAVE_UMOCKDEV
