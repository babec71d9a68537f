#pragma once
// The USB product ids of scanners whose firmware does not support the alternative
// (ServicePort) transfer. The list is the setting "AlternateTransferUnsupportedPids": an
// array of texts, each a hexadecimal product id ("7A73") or an inclusive range
// ("7A00-7AFF"). An empty or missing list lets every scanner be asked.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zentup {

class PropertyStore;

class PidScreening {
 public:
  // Reads the list quietly; entries that are not hexadecimal are ignored.
  static PidScreening fromSettings(const PropertyStore& store);
  // Parses one entry; false when it is neither an id nor a range.
  bool add(const std::string& entry);

  bool lists(std::uint16_t productId) const;

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_;
};

// The screening of the update start: on a hit logs "PID suggests alternate transfer
// unsupported" and answers true, otherwise "PID suggests alternate transfer is supported".
bool productScreenedFromAlternateTransfer(const PidScreening& screening, std::uint16_t productId);

}  // namespace zentup
