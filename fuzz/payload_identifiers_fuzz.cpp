// The identifiers read from a payload before anything is sent: its type by name, the
// SoftwareID and application identifier written in it, the product id at its start, and
// the revision texts compared after the update.

#include <fuzzer/FuzzedDataProvider.h>

#include "app/payload_checks.h"
#include "config/errors.h"
#include "fuzz_support.h"
#include "update/payload_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zentup;
  FuzzedDataProvider input(data, size);
  const bool usbOemPayload = input.ConsumeBool();
  const std::uint16_t productId = input.ConsumeIntegral<std::uint16_t>();
  const std::string name = input.ConsumeRandomLengthString(16);
  const std::string updated = input.ConsumeRandomLengthString(12);
  const std::string initial = input.ConsumeRandomLengthString(12);
  const std::vector<std::uint8_t> payload = input.ConsumeRemainingBytes<std::uint8_t>();

  (void)updateTypeOf(name);
  for (const std::uint8_t byte : name) (void)decodeHexDigit(byte);
  (void)compareFirmwareRevisions(updated, initial);
  (void)valueAfterKey(std::string(payload.begin(), payload.end()), "SWID=");

  const std::string path = fuzz::folder().file(usbOemPayload ? "payload.DAT" : "payload.S37");
  fuzz::writeFile(path, payload.data(), payload.size());
  (void)payloadSoftwareId(path);
  (void)payloadApplicationId(path);
  UsbOemDevice device(0x4B00, true);
  device.setUsbIdentity(0x5E7A, productId);
  try {
    (void)payloadMatchesDevicePid(device, path);
  } catch (const ConversionError&) {
    // A start that is no hexadecimal number ends the run with its message.
  }
  return 0;
}
