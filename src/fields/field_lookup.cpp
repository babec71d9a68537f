/*
 * Reads the Information data set of a query: the first parsed raw value under a key, or the parser
 * table's display name for it; both give empty text when absent.
 */
#include "fields/field_lookup.h"

namespace zentup {

std::string fieldGet(const QueryData& data, const std::string& key) {
  const FieldMap& fields = data.results[Information];
  const auto found = fields.find(key);
  if (found == fields.end() || found->second.empty()) return {};
  return found->second.front().rawValue;
}

std::string fieldNameGet(const QueryData& data, const std::string& key) {
  const ParserTable& table = data.parserTables[Information];
  const auto found = table.find(key);
  return found == table.end() ? std::string() : found->second.name;
}

}  // namespace zentup
