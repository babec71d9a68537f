// The MOF text built from a queried scanner's published properties. Each property is a
// type byte, a name and a value from the input, as a device's answers and the parser
// tables give them.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "reports/wmi_publisher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zentup;
  FuzzedDataProvider input(data, size);
  WmiProperties properties;
  while (input.remaining_bytes() > 0) {
    WmiProperty property;
    property.type = input.ConsumeIntegralInRange(-1, 3);
    property.mask = input.ConsumeIntegralInRange(0, 3);
    property.name = input.ConsumeRandomLengthString(32);
    property.value = input.ConsumeRandomLengthString(64);
    (void)mofTypeName(property.type);
    (void)mofValueText(property.value, property.type);
    (void)isMofPropertyName(property.name);
    properties[property.name] = property;
  }
  const std::string mof = mofText(properties);
  if (mof.empty()) std::abort();
  return 0;
}
