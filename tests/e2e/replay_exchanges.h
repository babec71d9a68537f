#pragma once
// What the replay tests compare of a run: the traffic log read as the virtual scanner's
// replay reads it, and its exchanges, one text per write: the bytes written and the bytes
// answered before the next write (the pieces joined: they merge when the answers come at once).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vscanner/field_log.h"
#include "vscanner/hex_text.h"

namespace zentup::test {

inline vscanner::FieldLog fieldLogOf(const std::string& traffic) {
  vscanner::FieldLog log;
  EXPECT_EQ(vscanner::parseFieldLog(traffic, log), "");
  return log;
}

inline std::vector<std::string> exchangesOf(const std::string& traffic) {
  std::vector<std::string> all;
  for (const vscanner::LoggedWrite& write : fieldLogOf(traffic).writes) {
    all.push_back("wrote " + vscanner::hexFromBytes(write.knownBytes()) + " / answered " +
                  vscanner::hexFromBytes(write.answerBytes()));
  }
  return all;
}

}  // namespace zentup::test
