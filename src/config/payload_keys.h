#pragma once
// The settings of signed payloads, at the root of properties.json: "TrustedPayloadKeys", a list
// of minisign public keys (the second line of a ".pub" file each), and "RequireSignedPayloads"
// (default false, so that nothing changes for a site without keys). Read quietly.

#include <string>
#include <vector>

#include "config/property_store.h"

namespace zentup {

struct PayloadKeySettings {
  std::vector<std::string> keys;  // the texts as written
  bool required = false;
  bool malformed = false;  // "TrustedPayloadKeys" is there but not a list of texts
};

PayloadKeySettings payloadKeySettings(PropertyStore& store);

}  // namespace zentup
