// The command line: the arguments are the input's NUL-separated pieces.

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zentup;
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back().push_back(static_cast<char>(data[i]));
    }
  }
  Options options;
  std::ostringstream errors;
  const bool accepted = parseCommandLine(arguments, options, errors);
  // Every refusal is explained.
  if (!accepted && errors.str().empty()) std::abort();
  (void)options.payloadPathParts();
  return 0;
}
