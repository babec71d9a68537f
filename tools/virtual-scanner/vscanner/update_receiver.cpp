/*
 * Implements the receiving side of an update as a small state machine. begin(), or the first
 * record, block or raw data of a different form, resets the receipt through startForm(). The take
 * methods store accepted pieces in receipt_. endBulk(), install() with statusReply(), or
 * completeAlternative() close the transfer, and finish() then decides from the form's flags
 * whether anything installs. Pieces are joined in arrival order for every image check.
 */
#include "vscanner/update_receiver.h"

#include <algorithm>

namespace zentup::vscanner {
namespace {

const char* kFailedStatus = "FAILED";
const char* kIdleStatus = "IDLE";

}  // namespace

void UpdateReceiver::begin(TransferForm form) {
  // Script counters reset only when an update starts, so a change of form inside one update keeps
  // the scripted answers already used.
  if (!active_) scriptUses_.assign(behaviour_.recordAnswers.size(), 0);
  active_ = true;
  startForm(form);
}

// Clears everything the install decision reads; receipt_.restarts and the installed fields keep
// their values.
void UpdateReceiver::startForm(TransferForm form) {
  receipt_.form = form;
  receipt_.pieces.clear();
  receipt_.damaged = 0;
  receipt_.refused = 0;
  failed_ = false;
  lastTaken_ = false;
  complete_ = false;
  installRequested_ = false;
  statusReplies_ = 0;
  imageIdentity_ = {};
}

RecordAnswer UpdateReceiver::takeRecord(const Bytes& record, TransferForm form, bool withHeader, bool damaged) {
  if (!active_ || receipt_.form != form) begin(form);
  withHeader_ = withHeader;
  std::vector<Bytes>& pieces = receipt_.pieces;
  // A record equal to the last stored piece is a resend and keeps its number: with three pieces
  // stored, a copy of the third is number 3 and any other record is number 4. After a CANCEL the
  // pieces are empty, so numbering starts again at 1.
  const bool sentAgain = !pieces.empty() && pieces.back() == record;
  const int number = static_cast<int>(pieces.size()) + (sentAgain ? 0 : 1);
  RecordAnswer answer = RecordAnswer::Ack;
  if (!behaviour_.instantAck) {
    // A ServicePort line that is no S-record (such as "SWID=...") is a header line.
    const bool checked = form == TransferForm::Records || looksLikeSRecord(sRecordText(record, withHeader));
    if (damaged || (checked && checkRecord(record, withHeader) != RecordCheck::Valid)) {
      ++receipt_.damaged;
      answer = RecordAnswer::Nak;
    } else {
      answer = scriptedAnswer(number);
    }
  }
  // NAK, CANCEL and BELL refuse the record; only a taken record that is not a resend gets stored.
  lastTaken_ = answer == RecordAnswer::Ack || answer == RecordAnswer::Silent || answer == RecordAnswer::Vanish;
  if (!lastTaken_) ++receipt_.refused;
  if (lastTaken_ && !sentAgain) pieces.push_back(record);
  if (answer == RecordAnswer::Cancel) pieces.clear();
  if (answer == RecordAnswer::Bell) failed_ = true;
  return answer;
}

// The first entry for this number with uses left wins, and times 0 never runs out. With {2, Nak,
// 1} followed by {2, Bell, 0}, record 2 is answered NAK once, then BELL on every resend.
RecordAnswer UpdateReceiver::scriptedAnswer(int number) {
  for (std::size_t i = 0; i < behaviour_.recordAnswers.size(); ++i) {
    const ScriptedRecordAnswer& scripted = behaviour_.recordAnswers[i];
    if (scripted.record != number) continue;
    if (scripted.times > 0 && scriptUses_[i] >= scripted.times) continue;
    ++scriptUses_[i];
    return scripted.answer;
  }
  return RecordAnswer::Ack;
}

bool UpdateReceiver::takeBlock(const Bytes& block) {
  // A block inside a package keeps that form; any other form restarts as a bulk block transfer.
  if (!active_ || (receipt_.form != TransferForm::Blocks && receipt_.form != TransferForm::Package)) {
    begin(TransferForm::Blocks);
  }
  // A refused block is counted but not stored.
  if (behaviour_.blockAnswer != kServicePortAck) {
    ++receipt_.refused;
    return false;
  }
  receipt_.pieces.push_back(block);
  return true;
}

bool UpdateReceiver::endBulk() {
  const Bytes image = joinedPieces();
  const ImageCheck check = checkSRecordImage(textOf(image));
  complete_ = check.sound;
  imageIdentity_ = check.identity;
  // An unsound image counts as both damaged and refused.
  if (!complete_) {
    ++receipt_.damaged;
    ++receipt_.refused;
  }
  return complete_;
}

void UpdateReceiver::install() {
  // The install command counts only after at least one package block has arrived.
  if (receipt_.form == TransferForm::Package && !receipt_.pieces.empty()) installRequested_ = true;
}

std::optional<std::string> UpdateReceiver::statusReply() {
  if (!installRequested_) return kIdleStatus;
  const std::vector<std::string>& replies = behaviour_.statusReplies;
  if (replies.empty()) return std::nullopt;
  // The index stops at the last reply, so with the four default replies the fifth and later
  // queries all get "SUCCESS\n". The counter advances even for an empty, silent reply.
  const std::string& reply = replies[std::min(statusReplies_++, replies.size() - 1)];
  // Only the exact text "FAILED" marks the update failed.
  if (reply == kFailedStatus) failed_ = true;
  if (reply.empty()) return std::nullopt;
  return reply;
}

void UpdateReceiver::takeRawData(const Bytes& data) {
  if (!active_ || receipt_.form != TransferForm::Alternative) begin(TransferForm::Alternative);
  receipt_.pieces.push_back(data);
}

bool UpdateReceiver::alternativeImageSound() const {
  return active_ && receipt_.form == TransferForm::Alternative && checkDatImage(textOf(joinedPieces())).sound;
}

bool UpdateReceiver::completeAlternative() {
  const Bytes image = joinedPieces();
  const ImageCheck check = checkDatImage(textOf(image));
  // alternativeFails turns a sound image into a failed completion, but only an unsound image
  // counts as damaged.
  complete_ = check.sound && !behaviour_.alternativeFails;
  imageIdentity_ = check.identity;
  if (!check.sound) ++receipt_.damaged;
  return complete_;
}

std::optional<FirmwareIdentity> UpdateReceiver::finish() {
  // An inactive receiver installs nothing, and clearing active_ makes the next command begin a
  // fresh update. Every reset counts a restart, whether or not anything installed.
  const bool installs = active_ && this->installs();
  active_ = false;
  ++receipt_.restarts;
  receipt_.installed = installs;
  receipt_.installedIdentity = installs ? mergedIdentity(behaviour_.afterUpdate, receivedIdentity()) : FirmwareIdentity{};
  if (!installs) return std::nullopt;
  return receipt_.installedIdentity;
}

bool UpdateReceiver::installs() const {
  switch (receipt_.form) {
    case TransferForm::Records:
    case TransferForm::Lines:
      // The last stored piece must be a termination record and the last record received must have
      // been taken, so an update that ends on data records or on a refusal installs nothing.
      return lastTaken_ && !failed_ && !receipt_.pieces.empty() &&
             isTerminationType(sRecordType(sRecordText(receipt_.pieces.back(), withHeader_)));
    case TransferForm::Blocks:
    case TransferForm::Alternative: return complete_;
    case TransferForm::Package: return installRequested_ && !failed_;
    case TransferForm::None: break;
  }
  return false;
}

FirmwareIdentity UpdateReceiver::receivedIdentity() const {
  switch (receipt_.form) {
    case TransferForm::Records:
    case TransferForm::Lines: return identityOfRecords(receipt_.pieces, withHeader_);
    case TransferForm::Package: return identityFromText(textOf(joinedPieces()));
    // Blocks and alternative use the identity found by endBulk() or completeAlternative().
    default: return imageIdentity_;
  }
}

Bytes UpdateReceiver::joinedPieces() const {
  Bytes joined;
  for (const Bytes& piece : receipt_.pieces) joined.insert(joined.end(), piece.begin(), piece.end());
  return joined;
}

}  // namespace zentup::vscanner
