#pragma once
// A virtual scanner for end-to-end runs: one of the shipped scanner descriptions (or a
// changed copy) played in this process on the link kind of a profile, and the sandbox
// prepared so that zentup reaches it (the -c port, the serial-device list of the
// virtual-port profiles, or the HID interposer for USB-OEM).

#include <memory>
#include <string>
#include <vector>

#include "support/sandbox.h"
#include "vscanner/description.h"
#include "vscanner/virtual_scanner.h"

namespace zentup::test {

// The shipped description file of a scanner ("handheld-7300q-lt", "fixed-flatbed-90i",
// "serviceport-portside-55-sp").
vscanner::ScannerDescription shippedScanner(const std::string& name);
// The same scanner, back as soon as it has taken the reset after an update.
vscanner::ScannerDescription shippedScannerBackAtOnce(const std::string& name);

// The path of one of the virtual scanner's sample payloads ("handheld-7300q-lt.S37").
std::string samplePayload(const std::string& name);

class ScannerUnderTest {
 public:
  // Plays the description on the link of `profile` (a shipped profile name).
  ScannerUnderTest(Sandbox& box, const std::string& profile, vscanner::ScannerDescription description);
  ~ScannerUnderTest();

  // zentup's arguments that select the profile and reach this scanner, followed by `more`.
  std::vector<std::string> arguments(const std::vector<std::string>& more = {}) const;
  vscanner::VirtualScanner& scanner() { return *scanner_; }
  std::size_t requestCount() const { return scanner_->recording().requestCount(); }

 private:
  std::string profile_;
  std::unique_ptr<vscanner::VirtualScanner> scanner_;
  bool portOnCommandLine_ = false;
  std::string byIdLink_;  // the serial-device list's entry of this scanner, when it has one
};

}  // namespace zentup::test
