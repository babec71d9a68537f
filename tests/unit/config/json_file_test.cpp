// Configuration files as Windows editors write them (with a byte-order mark) and as a
// hostile hand may write them (nested far deeper than any configuration is).

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "config/property_store.h"
#include "support/temp_folder.h"

namespace zentup {
namespace {

const std::string kByteOrderMark = "\xEF\xBB\xBF";

std::string nested(std::size_t depth, const std::string& open, const std::string& inner, const std::string& close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

class JsonFile : public ::testing::Test {
 protected:
  bool parse(const std::string& content) {
    test::writeFile(path(), content);
    return parseJsonFile(path(), document_);
  }
  std::string path() const { return temp_.file("config.json"); }

  test::TempFolder temp_;
  rapidjson::Document document_;
};

TEST_F(JsonFile, LeadingByteOrderMarkIsSkipped) {
  ASSERT_TRUE(parse(kByteOrderMark + "{\"a\": 1}"));
  EXPECT_EQ(document_["a"].GetInt(), 1);
  ASSERT_TRUE(parse(kByteOrderMark + "\r\n  {\"b\": \"" + kByteOrderMark + "\"}"));
  EXPECT_EQ(document_["b"].GetString(), kByteOrderMark);

  // Only the whole mark, and only once, at the very start.
  for (const std::string& content : {std::string("\xEF{}"), std::string("\xEF\xBB{}"), kByteOrderMark,
                                     kByteOrderMark + kByteOrderMark + "{}", " " + kByteOrderMark + "{}"}) {
    EXPECT_FALSE(parse(content)) << content;
  }
}

TEST_F(JsonFile, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  const std::size_t hostile = 200000;
  const std::vector<std::string> refused = {
      nested(hostile, "[", "", "]"),
      "{\"Profiles\": " + nested(hostile, "{\"a\": ", "1", "}") + "}",
      "{\"Profiles\": [" + nested(hostile, "[", "", ""),
      kByteOrderMark + nested(hostile, "[", "", "]"),
      nested(101, "[", "", "]"),
  };
  for (const std::string& content : refused) EXPECT_FALSE(parse(content)) << content.substr(0, 40);

  // Far deeper than any configuration file is, and still within bounds.
  ASSERT_TRUE(parse(nested(99, "{\"a\": ", "[7]", "}")));
  const rapidjson::Value* value = &document_;
  for (int level = 0; level < 99; ++level) value = &(*value)["a"];
  EXPECT_EQ((*value)[0].GetInt(), 7);
}

}  // namespace
}  // namespace zentup
