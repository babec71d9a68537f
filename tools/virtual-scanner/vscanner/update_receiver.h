#pragma once
// The scanner's side of a firmware update, whatever the link: takes records, lines, blocks
// or a package, answers each as scripted, checks them, and decides at the closing reset
// whether the new firmware is installed. Pure code; not synchronised (the responder locks).
//
// An update starts with the first update command (a begin command, a record, a block, a
// package start) and ends with the reset that restarts the scanner (finish()). It installs:
//   records, lines   when the last record received was taken and is a termination record
//                    (S7, S8, S9), and no record was answered BELL
//   blocks           when the end command found a sound S-record image
//   package          when the install command came and no status reply said "FAILED"
//   alternative      when the completion command found a sound ".DAT" image

#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "vscanner/firmware_receipt.h"
#include "vscanner/update_behaviour.h"

namespace zentup::vscanner {

class UpdateReceiver {
 public:
  explicit UpdateReceiver(UpdateBehaviour behaviour) : behaviour_(std::move(behaviour)) {}

  bool active() const { return active_; }
  const UpdateBehaviour& behaviour() const { return behaviour_; }

  // A begin command: the update comes in `form` (USB-OEM: Records or Alternative).
  void begin(TransferForm form);
  // One record (form Records) or line (form Lines); `damaged` when the link found it
  // corrupted already. Records of a ".DAT" payload come `withHeader`.
  RecordAnswer takeRecord(const Bytes& record, TransferForm form, bool withHeader, bool damaged = false);
  // One ServicePort data block, in a package after packageStart(), otherwise of the bulk
  // transfer; true when accepted.
  bool takeBlock(const Bytes& block);
  // The end of the bulk transfer; true when the image is sound.
  bool endBulk();
  void packageStart() { begin(TransferForm::Package); }
  void install();
  // The reply to a status query; nothing for silence.
  std::optional<std::string> statusReply();
  // Raw bytes of the alternative transfer.
  void takeRawData(const Bytes& data);
  // True when the raw bytes taken so far make a sound image.
  bool alternativeImageSound() const;
  // The completion of the alternative transfer; true for success.
  bool completeAlternative();
  // The reset that ends the update: what was installed, or nothing.
  std::optional<FirmwareIdentity> finish();

  const FirmwareReceipt& receipt() const { return receipt_; }

 private:
  void startForm(TransferForm form);
  RecordAnswer scriptedAnswer(int number);
  bool installs() const;
  FirmwareIdentity receivedIdentity() const;
  Bytes joinedPieces() const;

  const UpdateBehaviour behaviour_;
  FirmwareReceipt receipt_;
  std::vector<int> scriptUses_;     // per scripted answer
  bool active_ = false;
  bool withHeader_ = false;
  bool failed_ = false;             // a BELL, or a status reply "FAILED"
  bool lastTaken_ = false;          // records, lines: the last one received was taken
  bool complete_ = false;           // blocks, alternative: the closing command found a sound image
  bool installRequested_ = false;   // package
  std::size_t statusReplies_ = 0;   // status replies given
  FirmwareIdentity imageIdentity_;  // blocks, alternative
};

}  // namespace zentup::vscanner
