#pragma once
// A virtual USB-OEM scanner that this test process reaches through the preloaded HID
// interposer. For the test programs that link the virtual scanner's library (Linux).
//
//   auto scanner = std::make_unique<test::UsbOemScanner>(config);
//   scanner->setResponder(...);                   // anything a VirtualScanner takes
//   ASSERT_EQ(scanner->startOnHidSocket(), "");  // hidapi calls now reach it
//
// While it lives, the interposer's socket variable names its socket for the whole process;
// when it goes, the scanner is stopped first and the variable then gets its earlier value back.

#include <dlfcn.h>

#include <optional>
#include <string>
#include <utility>

#include "support/scoped_environment.h"
#include "vscanner/hid_wire.h"
#include "vscanner/virtual_scanner.h"

namespace zentup::test {

// Whether the HID interposer is preloaded into this process (it exports a marker).
inline bool hidInterposerActive() { return dlsym(RTLD_DEFAULT, "zentup_virtual_hid_interposer_active") != nullptr; }

class UsbOemScanner : public vscanner::VirtualScanner {
 public:
  // A configuration of the kind USB-OEM.
  explicit UsbOemScanner(vscanner::ScannerConfig config) : VirtualScanner(std::move(config)) {}
  ~UsbOemScanner() { stop(); }

  // Starts the scanner and names its socket in the interposer's variable: "" then, else why
  // it did not start (the variable is left as it was).
  std::string startOnHidSocket() {
    const std::string failure = start();
    if (failure.empty()) socketVariable_.emplace(vscanner::wire::kSocketVariable, socketPath());
    return failure;
  }

 private:
  std::optional<ScopedEnvironment> socketVariable_;
};

}  // namespace zentup::test
