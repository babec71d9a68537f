#pragma once
// A virtual scanner played in this process for a run of zentup.exe under Wine: a serial kind
// on a pseudo-terminal that a COM port of the prefix links to (given with -c, or listed under
// HARDWARE\DEVICEMAP\SERIALCOMM for the virtual-port profiles), or USB-OEM served on a
// loopback TCP port that the hidapi stand-in beside the case's zentup.exe reaches.

#include <memory>
#include <string>
#include <vector>

#include "vscanner/description.h"
#include "vscanner/virtual_scanner.h"
#include "wine_case.h"

namespace zentup::test {

class WineScanner {
 public:
  // Plays the description on the link of `profile` (a shipped profile name).
  WineScanner(WineCase& box, const std::string& profile, vscanner::ScannerDescription description);
  ~WineScanner();
  WineScanner(const WineScanner&) = delete;
  WineScanner& operator=(const WineScanner&) = delete;

  // zentup's arguments that select the profile and reach this scanner, followed by `more`.
  std::vector<std::string> arguments(const std::vector<std::string>& more = {}) const;
  vscanner::VirtualScanner& scanner() { return *scanner_; }
  // The link of the prefix's COM port to the scanner's pseudo-terminal (serial kinds).
  std::string comPortLink() const;

 private:
  std::string profile_;
  std::unique_ptr<vscanner::VirtualScanner> scanner_;
  int port_ = 0;               // the COM port's number (serial kinds)
  int portOnCommandLine_ = 0;  // the -c number; 0: none
};

// The USB vendor id of the shipped scanner descriptions; the shipped properties name none.
inline constexpr char kVirtualVendorId[] = "5E7A";

}  // namespace zentup::test
