#pragma once
// The field parser of IHS answers. prf_parser.json names every key of every data set and
// gives the rules that refine a field's name and value; an answer is a run of delimited
// fields, each turned into an IHSField in the query's results. Used from the owner's
// thread only.

#include <array>
#include <cstdint>
#include <string>

#include "devices/device.h"
#include "fields/ihs_types.h"
#include "protocol/link.h"
#include "platform/bytes.h"

namespace zentup {

inline constexpr const char* kSourceDataEmpty = "Source data empty";
inline constexpr const char* kPoorlyFormattedData = "Poorly formatted data";
inline constexpr const char* kOptionOutOfRange = "Option out of range";

// Loads the parser table file into the three tables. A section that is missing or not an
// array leaves its table as it was; bad entries are skipped; a later entry replaces an
// earlier one with the same key. Returns the empty text on success, otherwise
// "Failed to parse json: " + path, after telling standard output and the traffic log.
std::string loadParserTables(const std::string& path,
                             std::array<ParserTable, kDataSetCount>& tables);

// Splits an answer of the data set into fields and parses each into data.results. Returns
// the empty text, or kSourceDataEmpty, kPoorlyFormattedData or kOptionOutOfRange.
// Fields that match no table entry are logged and dropped; they do not fail the answer.
// The delimiters are the link's (Link::ihsFieldDelimiters).
std::string parseResponse(QueryData& data, int dataSet, const Bytes& bytes, FieldDelimiters delimiters);

// Parses one field text against the table and appends the result to `results`; a field
// whose key has no entry gets the mismatch line on the traffic log instead.
void parseField(const std::string& field, const ParserTable& table, FieldMap& results);

}  // namespace zentup
