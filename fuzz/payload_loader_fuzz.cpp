// A payload file as the update loads it: split into records and checked for the device's
// link (S-records for the serial links, USB-OEM records with their product id prefix, the
// ServicePort's file kept open for streaming). The first bytes choose the device.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <memory>

#include "config/property_store.h"
#include "fuzz_support.h"
#include "update/device_updater.h"

namespace {

std::unique_ptr<zentup::Device> deviceFor(FuzzedDataProvider& input, std::string& extension) {
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      extension = ".S37";
      return std::make_unique<zentup::SerialDevice>(zentup::SerialParameters{});
    case 1:
      extension = ".S37";
      return std::make_unique<zentup::SingleCableDevice>(zentup::SingleCableParameters{});
    case 2: {
      extension = ".DAT";
      auto device = std::make_unique<zentup::UsbOemDevice>(0x4B00, input.ConsumeBool());
      // 0 accepts the firmware of every product.
      device->setUsbIdentity(0x5E7A, input.ConsumeBool() ? 0 : input.ConsumeIntegral<std::uint16_t>());
      return device;
    }
    default:
      extension = input.ConsumeBool() ? ".SWU" : ".DAT";
      return std::make_unique<zentup::ServicePortDevice>(zentup::ServicePortParameters{});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zentup;
  FuzzedDataProvider input(data, size);
  std::string extension;
  const std::unique_ptr<Device> device = deviceFor(input, extension);
  const std::string path = fuzz::folder().file("payload" + extension);
  const std::vector<std::uint8_t> payload = input.ConsumeRemainingBytes<std::uint8_t>();
  fuzz::writeFile(path, payload.data(), payload.size());

  const fuzz::QuietStandardStreams quiet;
  DeviceUpdater updater(*device, propertyStore());
  const bool loaded = updater.load(path);
  if (device->kind() == KindServicePort) {
    if (loaded != updater.isPayloadFileOpen()) std::abort();
    return 0;
  }
  // A loaded payload has records, and none of them is longer than the file.
  if (loaded && updater.records().empty()) std::abort();
  for (const Bytes& record : updater.records()) {
    if (record.size() > payload.size()) std::abort();
  }
  return 0;
}
