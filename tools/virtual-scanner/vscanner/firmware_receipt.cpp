/*
 * Names each transfer form and joins the received pieces back into payload bytes. A line feed is
 * added only in record and line transfers, after a piece ending in a carriage return. Example:
 * pieces "S0..\r" and "S9..\r\n" join as "S0..\r\nS9..\r\n".
 */
#include "vscanner/firmware_receipt.h"

namespace zentup::vscanner {
namespace {

bool isTransferOfRecords(TransferForm form) { return form == TransferForm::Records || form == TransferForm::Lines; }

}  // namespace

std::string transferFormName(TransferForm form) {
  switch (form) {
    case TransferForm::None: return "none";
    case TransferForm::Records: return "records";
    case TransferForm::Lines: return "lines";
    case TransferForm::Blocks: return "blocks";
    case TransferForm::Package: return "package";
    case TransferForm::Alternative: return "alternative";
  }
  return "";
}

Bytes FirmwareReceipt::payload() const {
  Bytes joined;
  for (const Bytes& piece : pieces) {
    joined.insert(joined.end(), piece.begin(), piece.end());
    if (isTransferOfRecords(form) && !piece.empty() && piece.back() == '\r') joined.push_back('\n');
  }
  return joined;
}

}  // namespace zentup::vscanner
