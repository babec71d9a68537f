#pragma once
// What the first half of a device run (the query and the checks) hands to the second half
// (the update and its verification).

#include <string>

#include "config/lookups.h"
#include "update/payload_image.h"

namespace zentup {

struct RunValues {
  ProfileRef profile;
  std::string modelNumber;
  std::string revisionBefore;
  std::string applicationIdBefore;
  std::string thirdIdBefore;
  std::string serialNumberBefore;  // Information field "S" before the update; empty when unknown
  std::string revisionLabel;
  std::string applicationIdLabel;
  std::string thirdIdLabel;
  std::string applicationId;  // from the payload; not empty asks for the passthrough transfer
  PayloadImage payload;       // the -f payload, read once before the scanner was first opened
};

}  // namespace zentup
