// What the device queries of a run take from its options and settings.

#include <gtest/gtest.h>

#include "app/options.h"
#include "app/run_update.h"
#include "config/property_store.h"
#include "support/temp_folder.h"

namespace zentup {
namespace {

// Checks that querySettings reads the JsonReport property without writing anything to standard
// error. An absent key and the string "false" both leave it true, and only a boolean false turns
// it off. publishWmi follows the option.
TEST(QuerySettings, JsonReportSettingReadQuietly) {
  struct Case {
    const char* properties;
    bool jsonReport;
  };
  const Case cases[] = {
      {R"({})", true},
      {R"({"JsonReport": true})", true},
      {R"({"JsonReport": false})", false},
      {R"({"JsonReport": "false"})", true},
  };
  test::TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.properties);
    test::writeFile(folder.file("properties.json"), c.properties);
    PropertyStore store;
    ASSERT_TRUE(store.load(folder.file("properties.json")));
    Options options;
    options.publishWmi = false;
    // Capturing stderr around the query is what shows the reading stays quiet, even for the string
    // value of the wrong type.
    testing::internal::CaptureStderr();
    const QuerySettings settings = querySettings(options, store);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(settings.jsonReport, c.jsonReport);
    EXPECT_FALSE(settings.publishWmi);
  }
}

}  // namespace
}  // namespace zentup
