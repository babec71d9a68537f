#pragma once
// What the scanner makes of a request: which of its own commands it is. Pure code.
//
//   Link kinds        Information/Health/Statistics          reset        enable
//   RS-232, USB/COM   "i" "h" "s"; 50 02 69|68|73 <digit>    "R"          "E"
//   single cable      frames "p<" "p=" "p>"; "p@02i|h|s<digit>"  frame "21"   frame "23"
//   USB-OEM           30 00 01|02|03 00 ...;                 00 40 ...    11 00 ...
//                     30 00 77 <digit> 01|02|03 ...
//   SERVICEPORT       packets 01 1B (version), 01 1C         packet 00 1A "E"
//                     (Information)
//
// Firmware update:
//   RS-232, USB/COM   a record: an S-record line up to its carriage return
//   single cable      a record: the frame of body "p0" followed by the S-record line
//   USB-OEM           00 00 02 00 <record>; begin 00 00 01 00; availability question
//                     00 00 22 00; alternative begin 00 00 03 00 02; alternative complete
//                     00 00 04 00; hard reset 00 00 00 40
//   SERVICEPORT       packets 06 10 01 <block> (no block: install the package), 06 00 02
//                     (end of the bulk transfer), 06 00 00 <line>, 06 10 00 00 (package
//                     start), 06 10 02 (status query)
// Reset ends an update on the other kinds.
//
// <digit> is "0" + the attached device's index. A single-cable frame must carry the link's
// affixes (and a correct check byte when the block check is on); a ServicePort packet must
// add up to 0. Anything else is not one of these commands.

#include "platform/bytes.h"
#include "vscanner/scanner_behaviour.h"
#include "vscanner/scanner_config.h"

namespace zentup::vscanner {

enum class CommandKind {
  Other,           // not a command the scanner itself answers
  Ihs,             // Information, Health or Statistics of a device
  Version,         // ServicePort version query
  Reset,
  Enable,
  // Firmware update; `data` holds the record, line or block.
  Record,
  UpdateBegin,
  AlternativeQuestion,
  AlternativeBegin,
  AlternativeComplete,
  HardReset,
  Block,
  Install,
  BulkEnd,
  Line,
  PackageStart,
  StatusQuery,
};

struct ScannerCommand {
  CommandKind kind = CommandKind::Other;
  IhsDataSet dataSet = IhsDataSet::Information;
  int deviceIndex = 0;  // 0: the scanner itself
  Bytes body;           // single cable: the frame's command body, which acknowledgements echo
  Bytes data{};         // update commands: the record, line or block
  bool damaged = false;  // a single-cable record frame whose check byte is wrong

  bool operator==(const ScannerCommand&) const = default;
};

ScannerCommand commandOf(LinkKind kind, const SerialSettings& settings, const Bytes& request);

// True for the commands of a firmware update.
bool isUpdateCommand(CommandKind kind);

}  // namespace zentup::vscanner
