/*
 * Reads the signed-payload settings from the root of the properties document into
 * PayloadKeySettings, marking an ill-formed key list instead of failing.
 */
#include "config/payload_keys.h"

namespace zentup {

PayloadKeySettings payloadKeySettings(PropertyStore& store) {
  PayloadKeySettings settings;
  // Read before the document checks, so the requirement holds even when the key list is absent or
  // malformed.
  settings.required = getBoolQuiet(store, "RequireSignedPayloads", false);
  const rapidjson::Document& document = store.document();
  if (!document.IsObject()) return settings;
  const auto found = document.FindMember("TrustedPayloadKeys");
  if (found == document.MemberEnd()) return settings;
  if (!found->value.IsArray()) {
    settings.malformed = true;
    return settings;
  }
  for (const rapidjson::Value& key : found->value.GetArray()) {
    if (!key.IsString()) {
      settings.malformed = true;
      // A non-text entry marks the list as malformed, but the text entries around it are still
      // kept.
      continue;
    }
    settings.keys.emplace_back(key.GetString(), key.GetStringLength());
  }
  return settings;
}

}  // namespace zentup
