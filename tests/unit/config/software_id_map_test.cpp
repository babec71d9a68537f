/*
 * Checks SoftwareIdMap, loaded from a modswid.json whose Mappings object maps model keys to
 * hexadecimal identifier strings. A model name is first normalized to a key, its first word, with
 * "i" appended when more text follows and the word does not already end in i. Every Mappings
 * member with that key is then consulted, since repeated keys are kept. Only string values count,
 * and root members other than Mappings are ignored. hasLowSoftwareId reads the identifier as hex
 * and throws ConversionError when it is not hex.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/errors.h"
#include "config/software_id_map.h"
#include "support/temp_folder.h"

namespace zentup {
namespace {

class SoftwareIds : public ::testing::Test {
 protected:
  bool loadText(const std::string& json) {
    const std::string path = temp_.file("modswid.json");
    test::writeFile(path, json);
    return map_.load(path);
  }

  test::TempFolder temp_;
  SoftwareIdMap map_;
};

// Keys repeat on purpose, and each repeat is kept. The Comment value FFFF must never count. 9900i
// holds a number, 4400i holds text that is not hex, and 4500i holds an empty string.
constexpr const char* kMappings = R"({
  "Comment": {"Flatbed-90i": "FFFF"},
  "Mappings": {
    "Flatbed-90i": "0D51",
    "Flatbed-70i": "0E62",
    "Flatbed-90i": "0D52",
    "Portside-55i": "1000",
    "Portside-55i": "2000",
    "6600i": "FFF",
    "6600i": "1001",
    "9900i": 17,
    "4400i": "12G4",
    "4500i": "",
    "A100": "0C00"
  }
})";

TEST_F(SoftwareIds, EveryMemberOfARepeatedModelCounts) {
  ASSERT_TRUE(loadText(kMappings));
  // "Flatbed-90 X" normalizes to Flatbed-90i, so both of that key's members, 0D51 and 0D52, match
  // it.
  EXPECT_TRUE(map_.modelHasSoftwareId("Flatbed-90 X", "0D51"));
  EXPECT_TRUE(map_.modelHasSoftwareId("Flatbed-90i", "0D52"));
  EXPECT_TRUE(map_.modelHasSoftwareId("Flatbed-70 Y", "0E62"));
  EXPECT_FALSE(map_.modelHasSoftwareId("Flatbed-90 X", "0E62"));
  EXPECT_FALSE(map_.modelHasSoftwareId("Flatbed-90 X", "0d51")) << "identifiers compare exactly";
  EXPECT_FALSE(map_.modelHasSoftwareId("Flatbed-90", "0D51")) << "no blank: the key stays Flatbed-90";
  EXPECT_TRUE(map_.modelHasSoftwareId("A100", "0C00"));
  EXPECT_FALSE(map_.modelHasSoftwareId("A100 X", "0C00")) << "the key becomes A100i";
}

TEST_F(SoftwareIds, KnownIdentifiersComeOnlyFromMappingsStrings) {
  ASSERT_TRUE(loadText(kMappings));
  for (const char* id : {"0D51", "0D52", "0E62", "1000", "2000", "FFF", "1001", "0C00"}) {
    EXPECT_TRUE(map_.isKnownSoftwareId(id)) << id;
  }
  EXPECT_FALSE(map_.isKnownSoftwareId("FFFF")) << "other root members are ignored";
  EXPECT_FALSE(map_.isKnownSoftwareId("17")) << "a value that is no string is skipped";
  EXPECT_FALSE(map_.modelHasSoftwareId("9900i", "17"));
  EXPECT_FALSE(map_.isKnownSoftwareId("0d51"));
}

TEST_F(SoftwareIds, LowIdentifierJudgedByTheSmallestInTextOrder) {
  ASSERT_TRUE(loadText(kMappings));
  // For Flatbed-90i the smallest text is "0D51", below 0x1000. For Portside-55i it is "1000".
  EXPECT_TRUE(map_.hasLowSoftwareId("Flatbed-90 X"));    // 0D51
  EXPECT_FALSE(map_.hasLowSoftwareId("Portside-55 X"));  // 1000 is not below 0x1000
  // "1001" sorts before "FFF", so the low identifier FFF is not the one looked at.
  EXPECT_FALSE(map_.hasLowSoftwareId("6600 X"));
  EXPECT_FALSE(map_.hasLowSoftwareId("7700 X")) << "unknown model";
  EXPECT_FALSE(map_.hasLowSoftwareId("9900 X")) << "model with no string identifier";
}

// Both the non-hex "12G4" and the empty "" throw kNotANumber, with text() holding the identifier
// read.
TEST_F(SoftwareIds, IdentifierThatIsNoHexNumberRaises) {
  ASSERT_TRUE(loadText(kMappings));
  for (const auto& [model, id] : std::vector<std::pair<std::string, std::string>>{
           {"4400 X", "12G4"}, {"4500 X", ""}}) {
    try {
      map_.hasLowSoftwareId(model);
      ADD_FAILURE() << model << " did not raise";
    } catch (const ConversionError& error) {
      EXPECT_STREQ(error.what(), kNotANumber);
      EXPECT_EQ(error.text(), id);
    }
  }
}

TEST_F(SoftwareIds, LoadFailsWithoutAMappingsObject) {
  // Load fails when Mappings is missing, is an array or a string, when the root is an array, and
  // when the text is truncated or empty.
  const std::vector<std::string> broken = {
      R"({"Other": {"Flatbed-90i": "0D51"}})",
      R"({"Mappings": ["Flatbed-90i", "0D51"]})",
      R"({"Mappings": "Flatbed-90i"})",
      R"([{"Mappings": {}}])",
      R"({"Mappings": {"Flatbed-90i": "0D51")",
      "",
  };
  for (const std::string& json : broken) EXPECT_FALSE(loadText(json)) << json;
  EXPECT_FALSE(map_.load(temp_.file("absent.json")));
}

TEST_F(SoftwareIds, EmptyMappingsLoadsAndAnswersFalse) {
  // An empty Mappings object loads, and every query then answers false without throwing.
  ASSERT_TRUE(loadText(R"({"Mappings": {}})"));
  EXPECT_FALSE(map_.modelHasSoftwareId("Flatbed-90 X", "0D51"));
  EXPECT_FALSE(map_.isKnownSoftwareId("0D51"));
  EXPECT_FALSE(map_.isKnownSoftwareId(""));
  EXPECT_FALSE(map_.hasLowSoftwareId("Flatbed-90 X"));
}

TEST(NormalizeModel, KeyIsTheFirstWordEndingInI) {
  // A single word is kept as is. Any blank after the first word makes it end in "i": "A100 " gives
  // "A100i", and "7300q Y Z" gives "7300qi". Empty text stays empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A100 X", "A100i"}, {"A100i X", "A100i"}, {"A100", "A100"},   {"A100i", "A100i"},
      {"A100  X", "A100i"}, {"A100 ", "A100i"},  {"", ""},           {"7300q Y Z", "7300qi"},
  };
  for (const auto& [model, key] : cases) EXPECT_EQ(SoftwareIdMap::normalizeModel(model), key) << model;
}

TEST_F(SoftwareIds, ModelBeginningWithABlankRaises) {
  ASSERT_TRUE(loadText(kMappings));
  // A leading blank leaves an empty first word, which throws kStrIsEmpty with the whole model
  // name.
  try {
    SoftwareIdMap::normalizeModel(" A100");
    FAIL() << "no error raised";
  } catch (const ConversionError& error) {
    EXPECT_STREQ(error.what(), kStrIsEmpty);
    EXPECT_EQ(error.text(), " A100");
  }
  EXPECT_THROW(map_.modelHasSoftwareId(" Flatbed-90", "0D51"), ConversionError);
  EXPECT_THROW(map_.hasLowSoftwareId(" Flatbed-90"), ConversionError);
  // isKnownSoftwareId normalizes no model, so the same text only answers false.
  EXPECT_FALSE(map_.isKnownSoftwareId(" Flatbed-90")) << "no model involved";
}

}  // namespace
}  // namespace zentup
