#pragma once
// Reading a .json report in tests: the text parsed, and the {"name", "value"} pairs of one
// data set's array in their order.

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>
#include <utility>
#include <vector>

namespace zentup::test {

inline rapidjson::Document parsedJson(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  EXPECT_FALSE(document.HasParseError()) << text;
  return document;
}

inline std::vector<std::pair<std::string, std::string>> jsonNameValueLines(const rapidjson::Value& array) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& line : array.GetArray()) {
    lines.emplace_back(std::string(line["name"].GetString(), line["name"].GetStringLength()),
                       std::string(line["value"].GetString(), line["value"].GetStringLength()));
  }
  return lines;
}

}  // namespace zentup::test
