#pragma once
// The description file of a virtual scanner (JSON) and the program's command line.
//
// {
//   "link": "SC-COM",                       one of the profiles' interface names
//   "prefix": 2, "suffix": "0x03",          single-cable affixes (numbers: decimal or "0x" text)
//   "blockCheck": true,
//   "baud": 115200,                         0 or absent: any line speed
//   "socket": "/tmp/scanner.sock",          USB-OEM
//   "servicePort": true,                    USB-OEM: a ServicePort pseudo-terminal for the
//                                           alternative transfer's raw blocks
//   "hidInterfaces": [ { "path": "...", "vendorId": "0x5E7A", "productId": "0x7F90",
//                        "usage": "0x4B00", "usagePage": "0xFF00", "interfaceNumber": 0,
//                        "serialNumber": "", "manufacturer": "", "product": "",
//                        "openFails": false } ],
//   "recording": "/tmp/recording.json",
//   "rules": [ { "request": "69" | "requestText": "i", "prefix": false, "link": "", "times": 0,
//                "answer": [ { "hex": "06" | "text": "...", "delayMs": 0 } ] } ],
//   "scanner": { ... }                       the scanner's own answers (scanner_json.h)
// }

#include <optional>
#include <string>
#include <vector>

#include "vscanner/replay_responder.h"
#include "vscanner/scanner_behaviour.h"
#include "vscanner/scanner_config.h"
#include "vscanner/script.h"

namespace zentup::vscanner {

struct ScannerDescription {
  ScannerConfig config;
  std::vector<Rule> rules;
  std::string recordingPath;  // where the program writes the recording when it stops; empty: nowhere
  std::optional<ScannerBehaviour> scanner;  // absent: only the rules answer
};

// Each returns an error text naming the offending key, empty on success; on an error the
// description may be partly filled.
std::string parseDescription(const std::string& json, ScannerDescription& description);
std::string readDescriptionFile(const std::string& path, ScannerDescription& description);

struct CommandLine {
  ScannerDescription description;
  std::string replayPath;  // a traffic log to play the scanner's side of; empty: no replay
  ReplaySettings replay;
  std::string scrubPath;               // a traffic log to scrub (field_log_scrub.h); empty: none
  unsigned long keptModelPrefix = 4;   // characters of the model number the scrub keeps
  bool help = false;
};

// Options: --description FILE (read first; the other options override it), --link KIND,
// --prefix BYTE, --suffix BYTE, --block-check, --baud N, --hid PATH,VID,PID,USAGE (repeatable;
// replaces the description's interfaces), --socket PATH, --recording FILE, --scanner FILE (a
// scanner object of its own, replacing the description's), --service-port, --syn N,
// --answer-delay MS, --silent, --restart-delay MS, --instant-ack, --alternative-transfer
// (these six change the scanner and need one), --replay LOG, --strict, --replay-speed F
// (these two need --replay), --scrub LOG, --keep-model N, --help.
std::string parseCommandLine(const std::vector<std::string>& arguments, CommandLine& commandLine);

std::string usageText();

}  // namespace zentup::vscanner
