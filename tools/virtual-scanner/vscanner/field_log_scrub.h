#pragma once
// A field traffic log made fit for keeping: the scanner's model number and serial number,
// and the USB vendor and product ids, replaced by invented ones wherever the log holds them,
// so that the log still replays (field_log.h, replay_responder.h).
//
// The values are found in the log itself: the model number ("M" field) and serial number
// ("S" field) of each Information answer and the model number of a ServicePort version
// reply; the vendor and product ids where a text line names them ("vid_" or "pid:" and
// four hexadecimal digits).
// Each is replaced consistently, by a value of the same length, in the writes, the answers
// (also across the pieces an answer was read in) and the text lines: digits by the digits of
// a running number, letters by Z. The model number keeps its first characters (the model
// family the profiles' patterns match); a vendor id becomes 5E7A, a product id 7F9n.
//
// Check values stay right: a single-cable frame whose block check byte was right, and a
// ServicePort packet whose checksum was right, get theirs recomputed.

#include <string>
#include <utility>
#include <vector>

#include "vscanner/scanner_config.h"

namespace zentup::vscanner {

struct ScrubSettings {
  LinkKind kind = LinkKind::Rs232;
  SerialSettings serial;            // the single-cable prefix and suffix
  std::size_t keptModelPrefix = 4;  // characters of the model number that stay
};

struct ScrubbedLog {
  std::string text;
  std::vector<std::pair<std::string, std::string>> replaced;  // each value found and its replacement
};

ScrubbedLog scrubFieldLog(const std::string& text, const ScrubSettings& settings);

}  // namespace zentup::vscanner
