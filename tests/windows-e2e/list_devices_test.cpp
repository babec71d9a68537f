// zentup.exe --list-devices under Wine, which shows few devices or none: the listing ends well
// and says what it found under its headings, searching the configured vendor id, and its JSON
// form is one document of the listing's shape and nothing else.

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>

#include "support/contains.h"
#include "wine_case.h"

namespace zentup {
namespace {

using test::contains;
using test::RunResult;
using test::WineCase;

TEST(WindowsListDevices, TextUnderItsHeadingsAndOneJsonDocument) {
  WineCase box;
  box.setProperty("ScannerVendorId", rapidjson::Value("5E7A"));

  const RunResult text = box.run({"--list-devices"});
  EXPECT_EQ(text.status, 0) << text.out << text.err;
  EXPECT_TRUE(contains(text.out, "Scanners (USB vendor ids 5E7A, 03F0):")) << text.out;
  EXPECT_TRUE(contains(text.out, "Serial ports not identified as a scanner's:")) << text.out;
  EXPECT_TRUE(contains(text.err, "Exiting with code 0\n")) << text.err;

  const RunResult json = box.run({"--list-devices", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  rapidjson::Document document;
  document.Parse(json.out.data(), json.out.size());
  ASSERT_FALSE(document.HasParseError()) << json.out;
  ASSERT_TRUE(document.IsObject()) << json.out;
  ASSERT_TRUE(document.HasMember("schemaVersion")) << json.out;
  EXPECT_TRUE(document["schemaVersion"].IsInt() && document["schemaVersion"].GetInt() == 1) << json.out;
  ASSERT_TRUE(document.HasMember("vendorIds") && document["vendorIds"].IsArray()) << json.out;
  const auto& vendorIds = document["vendorIds"];
  ASSERT_EQ(vendorIds.Size(), 2u) << json.out;
  EXPECT_STREQ(vendorIds[0].GetString(), "5E7A");
  EXPECT_STREQ(vendorIds[1].GetString(), "03F0");
  ASSERT_TRUE(document.HasMember("scanners") && document["scanners"].IsArray()) << json.out;
  ASSERT_TRUE(document.HasMember("otherSerialPorts") && document["otherSerialPorts"].IsArray()) << json.out;

  // Both forms list the same machine.
  EXPECT_EQ(contains(text.out, "Scanners (USB vendor ids 5E7A, 03F0): none found\n"), document["scanners"].Empty())
      << text.out << json.out;
  EXPECT_EQ(contains(text.out, "Serial ports not identified as a scanner's: none\n"),
            document["otherSerialPorts"].Empty())
      << text.out << json.out;
}

}  // namespace
}  // namespace zentup
