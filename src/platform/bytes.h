#pragma once
// Bytes that travel on a link (records, frames, answers).

#include <cstdint>
#include <vector>

namespace zentup {
using Bytes = std::vector<std::uint8_t>;
}  // namespace zentup
