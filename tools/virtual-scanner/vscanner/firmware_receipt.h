#pragma once
// The firmware a virtual scanner received in its latest update, for tests to compare with
// the payload file.

#include <string>
#include <vector>

#include "platform/bytes.h"
#include "vscanner/firmware_image.h"

namespace zentup::vscanner {

enum class TransferForm {
  None,         // no update yet
  Records,      // record by record (serial kinds, single cable, USB-OEM)
  Lines,        // ServicePort, S-record lines in packets
  Blocks,       // ServicePort, the payload file in packets of one block
  Package,      // ServicePort, a software update package
  Alternative,  // USB-OEM, raw blocks over the scanner's ServicePort
};

std::string transferFormName(TransferForm form);

struct FirmwareReceipt {
  TransferForm form = TransferForm::None;
  // What was taken, in order, without the link's framing: the accepted records or lines
  // (a record sent again counts once; a CANCEL forgets them), or the accepted blocks.
  std::vector<Bytes> pieces;
  int damaged = 0;   // records, lines or blocks that failed the checks (answered NAK)
  int refused = 0;   // pieces answered otherwise than ACK (damaged ones included)
  int restarts = 0;  // restarts after an update, over the scanner's life
  bool installed = false;      // the latest restart installed the received firmware
  FirmwareIdentity installedIdentity;  // what it installed

  // The pieces joined as the payload file holds them: a line feed is put back after each
  // record or line that ends with a carriage return only. For a ".DAT" payload sent record
  // by record this is the file without its first 8 bytes (the product id prefix).
  Bytes payload() const;
};

}  // namespace zentup::vscanner
