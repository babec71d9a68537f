/*
 * Checks model, profile and listing lookups against a PropertyStore filled by loadJson, inside the
 * OpenProcessLogs fixture whose summary and traffic logs are read back as text. Standard output
 * and standard error are captured around each call to show where each failure goes. Model and
 * short-name misses go to both logs at LevelError, and to standard error when echo is asked for. A
 * missing profile writes one summary line only. Listings print to standard output after a "From:"
 * line naming the properties file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/lookups.h"
#include "config/property_store.h"
#include "support/log_files.h"

namespace zentup {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

class Lookups : public test::OpenProcessLogs {
 protected:
  // Expected messages and "From:" lines embed this path, so it must be the file the store was
  // loaded from.
  std::string path() const { return folder().file("properties.json"); }
};

// Member order matters because the first match in file order wins. Second's first pattern is a
// number, which is skipped. NotAnArray's Patterns is a plain string, and Any's empty pattern is a
// prefix of every model number.
constexpr const char* kModels = R"({"Models": {
  "First":      {"Patterns": ["AB"]},
  "Second":     {"Patterns": [7, "X", "XY"], "Pid": "0A01"},
  "Third":      {"Patterns": ["XYZ"]},
  "NoPatterns": {"Pid": "0B02"},
  "NotAnArray": {"Patterns": "Q"},
  "Later":      {"Patterns": ["Q"]},
  "Any":        {"Patterns": [""]}
}})";

TEST_F(Lookups, ModelNumberMatchesThroughPatternPrefixesInFileOrder) {
  PropertyStore store;
  loadJson(store, kModels);
  struct Case {
    const char* modelNumber;
    ModelSelection selection;
    const char* expected;
  };
  // Each case holds a model number, the -F selection (selector name and the -r flag) and the model
  // expected. The flagged name only wins where no model earlier in the file matches by pattern:
  // "K" with NoPatterns picks it over Any, which comes later.
  const std::vector<Case> cases = {
      {"ABC-100", {}, "First"},
      {"XYZ-1", {}, "Second"},  // X and XY both match; Third (XYZ) comes later in the file
      {"X", {}, "Second"},
      {"Q100", {}, "Later"},  // a Patterns member that is no array never matches
      {"K", {}, "Any"},       // an empty pattern matches anything
      {"K", {"NoPatterns", true}, "NoPatterns"},  // found by name only with -r, before Any
      {"K", {"NoPatterns", false}, "Any"},
      {"K", {"nopatterns", true}, "Any"},         // the name must match exactly
      {"K", {"Third", true}, "Any"},              // a model with Patterns is not picked by name
      {"ABC", {"NoPatterns", true}, "First"},     // an earlier pattern match wins
      {"K", {"NotAnArray", true}, "NotAnArray"},  // no Patterns array: picked by name
  };
  for (const Case& c : cases) {
    // The failure message carries the model number and selector so a failing case can be told
    // apart.
    EXPECT_EQ(findModelByModelNumber(store, c.modelNumber, true, c.selection), c.expected)
        << c.modelNumber << " with -F " << c.selection.selector;
  }
  // Successful lookups write nothing to either log.
  EXPECT_EQ(summaryText(), "");
  EXPECT_EQ(trafficText(), "");
}

TEST_F(Lookups, ModelWithoutPatternsIsFoundOnlyThroughTheName) {
  PropertyStore store;
  loadJson(store, R"({"Models": {"Bare": {"Pid": "1"}}})");
  CaptureStderr();
  // A model without Patterns is not found by pattern or by an unflagged name. With the flag set,
  // the exact name finds it whatever the model number is.
  EXPECT_EQ(findModelByModelNumber(store, "Bare", false, {}), "");
  EXPECT_EQ(findModelByModelNumber(store, "Bare", false, {"Bare", false}), "");
  EXPECT_EQ(findModelByModelNumber(store, "7300", false, {"Bare", true}), "Bare");
  // An empty model number never matches, not even by name.
  EXPECT_EQ(findModelByModelNumber(store, "", false, {"Bare", true}), "");
  GetCapturedStderr();
}

// With echo on, the not-found line reaches standard error but not standard output, and both logs
// record it at LevelError. With echo off, standard error stays empty yet both logs still gain the
// line. Each log therefore holds it twice, after the traffic log's earlier "before" line.
TEST_F(Lookups, UnknownModelNumberIsReportedToBothLogsAndWithEchoToStandardError) {
  PropertyStore store;
  loadJson(store, R"({"Models": {"First": {"Patterns": ["AB"]}}})");
  trafficLog().line(LevelEcho) << "before";
  const std::string message = "Unable to find the model \"ZZ9\" in the properties file " + path();

  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(findModelByModelNumber(store, "ZZ9", true, {}), "");
  EXPECT_EQ(GetCapturedStderr(), message + "\n");
  EXPECT_EQ(GetCapturedStdout(), "") << "error level does not echo";
  EXPECT_EQ(summaryLog().lastLineLevel(), LevelError);
  EXPECT_EQ(trafficLog().lastLineLevel(), LevelError);

  CaptureStderr();
  EXPECT_EQ(findModelByModelNumber(store, "ZZ9", false, {}), "");
  EXPECT_EQ(GetCapturedStderr(), "");

  EXPECT_EQ(summaryText(), message + "\n" + message + "\n");
  EXPECT_EQ(trafficText(), "before\n" + message + "\n" + message + "\n");
}

// With Models absent or an array, nothing matches, even a flagged name, and the not-found line is
// still echoed.
TEST_F(Lookups, ModelNumberLookupWithoutModelsReportsNotFound) {
  for (const char* json : {R"({"version": 3})", R"({"Models": ["A"]})"}) {
    PropertyStore store;
    loadJson(store, json);
    CaptureStderr();
    EXPECT_EQ(findModelByModelNumber(store, "A", true, {"A", true}), "") << json;
    EXPECT_EQ(GetCapturedStderr(),
              "Unable to find the model \"A\" in the properties file " + path() + "\n");
  }
}

// Short names compare exactly, case included. An empty name gives nullptr with no report. A miss
// goes to standard error and to both logs at LevelError, never to standard output.
TEST_F(Lookups, ShortModelName) {
  PropertyStore store;
  loadJson(store, kModels);
  const rapidjson::Value* model = findModelByShortName(store, "Second");
  ASSERT_NE(model, nullptr);
  EXPECT_STREQ((*model)["Pid"].GetString(), "0A01");

  CaptureStderr();
  EXPECT_EQ(findModelByShortName(store, ""), nullptr);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(summaryText(), "");

  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(findModelByShortName(store, "second"), nullptr);
  const std::string message =
      "Unable to find the short model name \"second\" in the properties file " + path();
  EXPECT_EQ(GetCapturedStderr(), message + "\n");
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(summaryText(), message + "\n");
  EXPECT_EQ(trafficText(), message + "\n");
  EXPECT_EQ(summaryLog().lastLineLevel(), LevelError);
  EXPECT_EQ(trafficLog().lastLineLevel(), LevelError);
}

// An empty name returns nullptr silently. A missing name and a name whose value is not an object
// both yield the same "Error:" line.
TEST_F(Lookups, ProfileByName) {
  PropertyStore store;
  loadJson(store, R"({"Profiles": {"COM1": {"Interface": "RS-232"}, "Text": "x"}})");
  const rapidjson::Value* profile = findProfile(store, "COM1");
  ASSERT_NE(profile, nullptr);
  EXPECT_STREQ((*profile)["Interface"].GetString(), "RS-232");
  EXPECT_EQ(findProfile(store, ""), nullptr);
  EXPECT_EQ(summaryText(), "");

  // The missing-profile line is a plain summary line: file only.
  summaryLog().line(LevelEcho) << "before";
  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(findProfile(store, "com1"), nullptr);
  EXPECT_EQ(findProfile(store, "Text"), nullptr);  // not an object
  const std::string missing = "Error: Properties file missing profile with Name \"com1\" @ " + path();
  const std::string notObject = "Error: Properties file missing profile with Name \"Text\" @ " + path();
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(summaryText(), "before\n" + missing + "\n" + notObject + "\n");
  EXPECT_EQ(trafficText(), "");
}

// Only profiles with a string Interface are printed. Names are padded to the longest name plus two
// blanks: "HandheldUsb" has 11 characters, so every "(" starts at column 13 and "COM1" gets nine
// blanks.
TEST_F(Lookups, ProfileListingAlignsTheInterfaces) {
  PropertyStore store;
  loadJson(store, R"({"Profiles": {
      "HandheldUsb": {"Interface": "USB-OEM"},
      "COM1": {"Interface": "RS-232"},
      "NoInterface": {"BaudRate": 9600},
      "Numbered": {"Interface": 5}
  }})");
  CaptureStdout();
  EXPECT_TRUE(listProfiles(store));
  EXPECT_EQ(GetCapturedStdout(), "From: " + path() + "\n"
                                 "HandheldUsb  (USB-OEM)\n"
                                 "COM1         (RS-232)\n");
}

// The padding width counts every profile, even "LongestName", which is not printed for lack of an
// Interface. "A" therefore gets twelve blanks.
TEST_F(Lookups, ProfileListingWidthCountsProfilesWithoutInterface) {
  PropertyStore store;
  loadJson(store, R"({"Profiles": {"A": {"Interface": "SC-COM"}, "LongestName": {}}})");
  CaptureStdout();
  EXPECT_TRUE(listProfiles(store));
  EXPECT_EQ(GetCapturedStdout(), "From: " + path() + "\nA            (SC-COM)\n");
}

// Every case returns true. Only a Profiles object prints the "From:" line, even when empty; a
// missing or array Profiles prints nothing.
TEST_F(Lookups, ProfileListingOfEmptyOrMissingProfiles) {
  struct Case {
    const char* json;
    bool writesFromLine;
  };
  const std::vector<Case> cases = {
      {R"({"Profiles": {}})", true},
      {R"({"version": 3})", false},
      {R"({"Profiles": [{"Name": "COM1"}]})", false},
  };
  for (const Case& c : cases) {
    PropertyStore store;
    loadJson(store, c.json);
    CaptureStdout();
    EXPECT_TRUE(listProfiles(store)) << c.json;
    EXPECT_EQ(GetCapturedStdout(), c.writesFromLine ? "From: " + path() + "\n" : "") << c.json;
  }
}

// Every member name is listed in file order whatever its value, including the number-valued
// "7300q".
TEST_F(Lookups, ModelListingInFileOrder) {
  PropertyStore store;
  loadJson(store, R"({"Models": {"Flatbed-90": {}, "Handheld-33": {"Patterns": ["HX33"]}, "7300q": 1}})");
  CaptureStdout();
  EXPECT_TRUE(listModels(store));
  EXPECT_EQ(GetCapturedStdout(), "From: " + path() + "\nFlatbed-90\nHandheld-33\n7300q\n");
}

// Without a Models object listModels returns false and prints nothing, not even the "From:" line.
TEST_F(Lookups, ModelListingFailsSilentlyWithoutModelsObject) {
  for (const char* json : {R"({"version": 3})", R"({"Models": [{"ShortName": "A"}]})"}) {
    PropertyStore store;
    loadJson(store, json);
    CaptureStdout();
    EXPECT_FALSE(listModels(store)) << json;
    EXPECT_EQ(GetCapturedStdout(), "") << json;
  }
}

}  // namespace
}  // namespace zentup
