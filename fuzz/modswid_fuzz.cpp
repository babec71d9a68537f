// modswid.json: loaded into the software identifier table, then asked about a model and
// an identifier taken from the table itself.

#include "config/errors.h"
#include "config/software_id_map.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zentup;
  const std::string path = fuzz::folder().file("modswid.json");
  fuzz::writeFile(path, data, size);
  SoftwareIdMap map;
  if (!map.load(path)) return 0;
  for (const char* model : {"7300q LT", "Demo", "Demoi", " Demo", ""}) {
    try {
      (void)map.modelHasSoftwareId(model, "1F20");
      (void)map.hasLowSoftwareId(model);
    } catch (const ConversionError&) {
      // A model text beginning with a blank, or an identifier that is no number.
    }
  }
  (void)map.isKnownSoftwareId("1F20");
  return 0;
}
