#pragma once
// The run history written by end-to-end runs, checked against its schema.

#include <string>

namespace zentup::test {

// Each line of the history file against docs/history.schema.json, where Debian's
// python3-jsonschema is there (a machine without it checks nothing).
void expectHistoryMatchesTheSchema(const std::string& historyPath);

}  // namespace zentup::test
