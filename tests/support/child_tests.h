#pragma once
// Tests that need a library preloaded from the start of the process (the umockdev test
// bed, the HID interposer) run in a second run of the same test program. The launcher
// test in the first run judges the second by its exit status alone: the second run is told
// that the preload is required, so a test there that finds it missing fails instead of
// skipping, and the output it quotes on failure cannot pass for a skip of its own.

#include <string>

namespace zentup::test {

struct ChildTestRun {
  bool started = false;
  int exitStatus = -1;
  std::string output;  // standard output, then standard error
};

// Runs this test program again with the tests that match `filter`, with `library` preloaded
// after whatever is preloaded already (a sanitizer runtime must stay first).
ChildTestRun runThisProgramWithPreload(const std::string& filter, const std::string& library);

// Whether this run was started by runThisProgramWithPreload: its tests must fail, not skip,
// when the preload is not in effect.
bool preloadRequired();

// The child's output for a failure message, with the test framework's skip marker
// rewritten: CTest takes any "[  SKIPPED ]" in a test's output for a skip, whatever the
// test's status.
std::string quotedChildOutput(const std::string& output);

}  // namespace zentup::test
