#pragma once
// Lookups of the Information fields of a device query, which the run driver, the identity
// fields and the run history read.

#include <string>

#include "fields/ihs_types.h"

namespace zentup {

// The raw value of the first Information field under the key; empty when there is none.
std::string fieldGet(const QueryData& data, const std::string& key);

// The display name of the Information table entry for the key; empty when there is none.
std::string fieldNameGet(const QueryData& data, const std::string& key);

}  // namespace zentup
