#pragma once
// What the fuzz targets that drive a stream through a fake link share: the process's
// properties loaded once from the given JSON text, after the logs and the profiler were made
// (so that those outlast the streams made later).

#include <string>

#include "config/property_store.h"
#include "fuzz_support.h"
#include "logging/process_logs.h"
#include "logging/profiler.h"

namespace zentup::fuzz {

// Loads the properties on the first call; later calls do nothing. Aborts when they cannot
// be loaded.
inline void loadPropertiesOnce(const char* json) {
  static const bool loaded = [json] {
    (void)trafficLog();
    (void)profiler();
    const std::string path = folder().file("properties.json");
    writeFile(path, json);
    return propertyStore().load(path);
  }();
  check(loaded);
}

}  // namespace zentup::fuzz
