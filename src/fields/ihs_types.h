#pragma once
// The records of a device query that the parser, the identity fields and the report share.
// Plain data: no configuration, no logging, no link.

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/bytes.h"

namespace zentup {

// The three kinds of answer a scanner gives about itself.
enum DataSet : int {
  Information = 0,
  Health = 1,
  Statistics = 2,
};

inline constexpr int kDataSetCount = 3;

// One parsed field of an answer.
struct IHSField {
  std::string key;            // the table key that matched
  std::string subIdentifier;  // second word of a "!" field; empty otherwise
  std::string rawValue;       // the value as the device sent it
  std::string name;           // display name
  std::string displayValue;   // display value
};

// What prf_parser.json says about one key.
struct ParserEntry {
  std::string name;
  std::string value;  // default display value
  // Prefix of the whole field text -> display name, in file order.
  std::vector<std::pair<std::string, std::string>> complexIdentifier;
  // Raw value -> display value, in file order.
  std::vector<std::pair<std::string, std::string>> complexValue;
  int type = 0;  // WMI property type: 0 string, 1 uint32, 2 boolean
  int mask = 0;  // bit 0: report file, summary log, console; bit 1: WMI instance
};

// std::less<std::string> compares bytes as unsigned values, so both maps keep byte-wise order.
using ParserTable = std::map<std::string, ParserEntry>;
// Key -> every field parsed for it, in arrival order.
using FieldMap = std::map<std::string, std::vector<IHSField>>;

// The per-data-set state of one device's query.
struct QueryData {
  std::map<int, std::string> dataSetNames{
      {Information, "Information"}, {Health, "Health"}, {Statistics, "Statistics"}};
  std::array<ParserTable, kDataSetCount> parserTables;
  std::array<Bytes, kDataSetCount> rawData;
  std::array<FieldMap, kDataSetCount> results;
};

}  // namespace zentup
