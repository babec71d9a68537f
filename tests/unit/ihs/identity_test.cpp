/*
 * Checks IHSDataInject, which adds the derived identity fields !Mfg, !Dev, !Mod, !DevName and
 * !FWRev to the Information results. It also checks fieldGet and fieldNameGet. addField and
 * addEntry put raw fields and parser entries straight into a QueryData. FakeModels supplies the
 * two ModelLookups callbacks and records each argument: one maps a model number to a model key,
 * the other maps a key to a low-software-id flag. The tests show that the lookups are asked only
 * when an M field exists, that table entries set the name and displayed value, and that an error
 * from a lookup reaches the caller.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/errors.h"
#include "config/property_store.h"
#include "ihs/identity.h"

namespace zentup {
namespace {

// Appends to the key's list, so two calls with one key give two fields.
void addField(QueryData& data, const std::string& key, const std::string& rawValue) {
  IHSField field;
  field.key = key;
  field.rawValue = rawValue;
  field.displayValue = rawValue;
  data.results[Information][key].push_back(field);
}

// Replaces any earlier entry for the key. Mask 3 is used for every entry here.
void addEntry(QueryData& data, const std::string& key, const std::string& name,
              const std::string& value) {
  ParserEntry entry;
  entry.name = name;
  entry.value = value;
  entry.mask = 3;
  data.parserTables[Information][key] = entry;
}

// Fails the test unless the key holds exactly one field, then returns the first one.
const IHSField& only(const QueryData& data, const std::string& key) {
  const auto& fields = data.results[Information].at(key);
  EXPECT_EQ(fields.size(), 1u) << key;
  return fields.front();
}

// Records what the identity fields asked and answers from fixed values.
struct FakeModels {
  explicit FakeModels(std::string key = "", bool low = false)
      : modelKey(std::move(key)), lowSoftwareId(low) {}

  std::string modelKey;
  bool lowSoftwareId = false;
  std::vector<std::string> modelNumbersAsked;
  std::vector<std::string> modelKeysAsked;

  // The lambdas capture this, so the FakeModels must outlive every call that uses these lookups.
  ModelLookups lookups() {
    return {[this](const std::string& number) {
              modelNumbersAsked.push_back(number);
              return modelKey;
            },
            [this](const std::string& key) {
              modelKeysAsked.push_back(key);
              return lowSoftwareId;
            }};
  }
};

TEST(IdentityFields, WithoutModelNumberTheScannerIsAHandheld) {
  QueryData data;
  addField(data, "A", "APP-1.0");
  FakeModels models;
  IHSDataInject(data, "HandheldUsb", models.lookups());
  // Without an M field, neither lookup is asked.
  EXPECT_TRUE(models.modelNumbersAsked.empty());
  EXPECT_TRUE(models.modelKeysAsked.empty());
  EXPECT_EQ(only(data, "!Mfg").rawValue, "");
  EXPECT_EQ(only(data, "!Dev").rawValue, "Handheld Scanner");
  EXPECT_EQ(only(data, "!Mod").rawValue, "");
  EXPECT_EQ(only(data, "!DevName").rawValue, "HandheldUsb");
  // !FWRev copies the raw and displayed value of the A field, with no name or sub-identifier.
  const IHSField& revision = only(data, "!FWRev");
  EXPECT_EQ(revision.rawValue, "APP-1.0");
  EXPECT_EQ(revision.displayValue, "APP-1.0");
  EXPECT_EQ(revision.name, "");
  EXPECT_EQ(revision.subIdentifier, "");
}

TEST(IdentityFields, ModelNumberChoosesModelAndClass) {
  for (const bool low : {true, false}) {
    QueryData data;
    addField(data, "M", "Z100-20");
    FakeModels models("Z100i", low);
    IHSDataInject(data, "Flatbed", models.lookups());
    // The M value goes to the first lookup, and its result goes to the second. The second result
    // chooses the device class: true gives Fixed Retail Scanner.
    EXPECT_EQ(models.modelNumbersAsked, std::vector<std::string>{"Z100-20"});
    EXPECT_EQ(models.modelKeysAsked, std::vector<std::string>{"Z100i"});
    EXPECT_EQ(only(data, "!Mod").rawValue, "Z100i");
    EXPECT_EQ(only(data, "!Dev").rawValue, low ? "Fixed Retail Scanner" : "Handheld Scanner");
    EXPECT_EQ(only(data, "!FWRev").rawValue, "");
  }
}

TEST(IdentityFields, TableEntriesReplaceTheDisplayedValues) {
  QueryData data;
  addField(data, "M", "Z100");
  // With a table entry, a derived field takes the entry's name, and the entry's value becomes its
  // displayed value. The raw value keeps what was derived.
  addEntry(data, "!Mfg", "Manufacturer", "Orbelan");
  addEntry(data, "!Dev", "DeviceClass", "");
  FakeModels models("Z100i", true);
  IHSDataInject(data, "Flatbed", models.lookups());
  const IHSField& maker = only(data, "!Mfg");
  EXPECT_EQ(maker.name, "Manufacturer");
  EXPECT_EQ(maker.displayValue, "Orbelan");
  EXPECT_EQ(maker.rawValue, "");
  const IHSField& deviceClass = only(data, "!Dev");
  EXPECT_EQ(deviceClass.name, "DeviceClass");
  // An entry with an empty value empties the displayed value, while the raw value keeps the class.
  EXPECT_EQ(deviceClass.displayValue, "");
  EXPECT_EQ(deviceClass.rawValue, "Fixed Retail Scanner");
  const IHSField& name = only(data, "!DevName");
  EXPECT_EQ(name.name, "");
  EXPECT_EQ(name.displayValue, "Flatbed");
}

// Two A fields are present; !FWRev takes the first one added.
TEST(IdentityFields, RevisionTakesTheFirstOfTwoApplicationFields) {
  QueryData data;
  addField(data, "A", "first");
  addField(data, "A", "second");
  FakeModels models;
  IHSDataInject(data, "Dev", models.lookups());
  EXPECT_EQ(only(data, "!FWRev").rawValue, "first");
}

TEST(IdentityFields, SoftwareIdentifierErrorReachesTheCaller) {
  QueryData data;
  addField(data, "M", "Z100");
  ModelLookups lookups{[](const std::string&) { return std::string("Z100i"); },
                       [](const std::string& key) -> bool {
                         // The second lookup throws, which is what a bad software identifier does
                         // in this test.
                         throw ConversionError(kNotANumber, "12G4", key);
                       }};
  try {
    IHSDataInject(data, "Dev", lookups);
    FAIL() << "no error";
  } catch (const ConversionError& error) {
    EXPECT_STREQ(error.what(), kNotANumber);
    EXPECT_EQ(error.text(), "12G4");
  }
  // The exception stops the injection before !Dev is added.
  EXPECT_EQ(data.results[Information].count("!Dev"), 0u);
}

TEST(IdentityFields, ConfiguredLookupsAreNotAskedWithoutModelNumber) {
  QueryData data;
  // This overload takes the configured lookups. With no M field they are not asked, and the device
  // is a handheld.
  IHSDataInject(data, "Dev", propertyStore(), softwareIdMap(), ModelSelection{});
  EXPECT_EQ(only(data, "!Dev").rawValue, "Handheld Scanner");
  EXPECT_EQ(only(data, "!DevName").rawValue, "Dev");
}

TEST(FieldLookups, FirstRawValueAndEntryName) {
  QueryData data;
  addField(data, "R", "1.2");
  addField(data, "R", "1.3");
  data.results[Information]["R"].front().displayValue = "shown";
  data.results[Health]["C"].push_back(IHSField{"C", "", "health", "", ""});
  addEntry(data, "C", "ConfigurationFileID", "unknown");
  // fieldGet returns the first raw value, not the displayed one, and looks only in Information. C
  // exists only in Health, so it gives "".
  EXPECT_EQ(fieldGet(data, "R"), "1.2");
  EXPECT_EQ(fieldGet(data, "C"), "");
  EXPECT_EQ(fieldGet(data, "Q"), "");
  // fieldNameGet reads the parser entry's name. R has no entry, so its name is "".
  EXPECT_EQ(fieldNameGet(data, "C"), "ConfigurationFileID");
  EXPECT_EQ(fieldNameGet(data, "R"), "");
  // operator[] leaves an empty list under E, and fieldGet gives "" for it too.
  data.results[Information]["E"];
  EXPECT_EQ(fieldGet(data, "E"), "");
}

}  // namespace
}  // namespace zentup
