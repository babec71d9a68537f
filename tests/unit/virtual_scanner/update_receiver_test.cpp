// The scanner's side of an update without a link: records, scripted answers, blocks,
// packages, the alternative transfer, and what the closing reset installs.

#include <gtest/gtest.h>

#include "update_payloads.h"
#include "vscanner/update_receiver.h"

namespace zentup::vscanner {
namespace {

using test::corrupted;
using test::imageLines;

// The serial form of a record: the line followed by a carriage return, as programRecords yields
// for serial kinds.
Bytes serialRecord(const std::string& line) {
  Bytes record(line.begin(), line.end());
  record.push_back('\r');
  return record;
}

// Sends every line as a record, a record once more whenever it is answered NAK (at most
// three times, as the program does), and returns the answers in order.
std::vector<RecordAnswer> sendAll(UpdateReceiver& receiver, const std::vector<std::string>& lines) {
  std::vector<RecordAnswer> answers;
  for (const std::string& line : lines) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      answers.push_back(receiver.takeRecord(serialRecord(line), TransferForm::Records, false));
      // Silent answers are retried as well as NAKs; Ack, Bell and Cancel move on to the next line.
      // For example, with {2, Nak, 2} record 2 is answered Nak, Nak, then Ack, which is three
      // answers for one line.
      if (answers.back() != RecordAnswer::Nak && answers.back() != RecordAnswer::Silent) break;
    }
  }
  return answers;
}

// A default UpdateBehaviour with only its scripted answers set.
UpdateBehaviour scripted(std::vector<ScriptedRecordAnswer> answers) {
  UpdateBehaviour behaviour;
  behaviour.recordAnswers = std::move(answers);
  return behaviour;
}

TEST(UpdateReceiverRecords, GoodRecordsAreTakenAndTheImageInstalledAtTheReset) {
  UpdateReceiver receiver{UpdateBehaviour{}};
  // finish() reads the revision and the application id from the REV= and APID= fields of the S0
  // text, past its leading bytes.
  const std::vector<std::string> lines = imageLines("\x04\x1D\x73 REV=1235 APID=AR1-0001", 4);
  const std::vector<RecordAnswer> answers = sendAll(receiver, lines);
  EXPECT_EQ(answers, std::vector<RecordAnswer>(lines.size(), RecordAnswer::Ack));
  EXPECT_TRUE(receiver.active());
  // Each record was sent ending in CR only, yet the receipt's payload has every line ending in CR
  // LF.
  EXPECT_EQ(receiver.receipt().payload(), test::joinedLines(lines, "\r\n"));

  // Installing ends the update: active() turns false, the receipt is marked installed, and one
  // restart is counted.
  const std::optional<FirmwareIdentity> installed = receiver.finish();
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(*installed, (FirmwareIdentity{"1235", "AR1-0001", ""}));
  EXPECT_FALSE(receiver.active());
  EXPECT_TRUE(receiver.receipt().installed);
  EXPECT_EQ(receiver.receipt().restarts, 1);
}

TEST(UpdateReceiverRecords, DamagedRecordsAreRefusedAndTheirResendTaken) {
  UpdateReceiver receiver{UpdateBehaviour{}};
  const std::vector<std::string> lines = imageLines("REV=2", 3);
  const auto take = [&](const std::string& line) {
    return receiver.takeRecord(serialRecord(line), TransferForm::Records, false);
  };
  EXPECT_EQ(take(lines[0]), RecordAnswer::Ack);
  EXPECT_EQ(take(corrupted(lines[1])), RecordAnswer::Nak);
  EXPECT_EQ(take(lines[1].substr(0, lines[1].size() - 2)), RecordAnswer::Nak);
  EXPECT_EQ(take(lines[1]), RecordAnswer::Ack);
  EXPECT_EQ(take(lines[1]), RecordAnswer::Ack);  // sent again (its ACK was lost): counts once
  EXPECT_EQ(receiver.receipt().damaged, 2);
  EXPECT_EQ(receiver.receipt().refused, 2);
  // damaged and refused each count the two NAKed sends; the duplicate resend is acknowledged but
  // stored once, so two pieces remain.
  EXPECT_EQ(receiver.receipt().pieces.size(), 2u);
}

TEST(UpdateReceiverRecords, ScriptedAnswersGoToTheirRecordNumber) {
  // Trace over the 5 records: record 1 Ack; record 2 Nak, Nak, Ack; record 3 Ack; record 4 Silent,
  // Ack; record 5 Ack. That makes the 8 answers below, and refused counts only the two NAKs.
  UpdateReceiver receiver{scripted({{2, RecordAnswer::Nak, 2}, {4, RecordAnswer::Silent, 1}})};
  const std::vector<std::string> lines = imageLines("REV=3", 3);  // 5 records
  const std::vector<RecordAnswer> answers = sendAll(receiver, lines);
  EXPECT_EQ(answers, (std::vector<RecordAnswer>{RecordAnswer::Ack, RecordAnswer::Nak, RecordAnswer::Nak,
                                                 RecordAnswer::Ack, RecordAnswer::Ack, RecordAnswer::Silent,
                                                 RecordAnswer::Ack, RecordAnswer::Ack}));
  EXPECT_EQ(receiver.receipt().pieces.size(), lines.size());
  EXPECT_EQ(receiver.receipt().refused, 2);
  EXPECT_TRUE(receiver.finish().has_value());
}

TEST(UpdateReceiverRecords, ACancelForgetsTheRecordsAndTheProgramStartsOver) {
  // The Cancel on record 3 empties the pieces. The second full send is acknowledged throughout,
  // because the script applied once.
  UpdateReceiver receiver{scripted({{3, RecordAnswer::Cancel, 1}})};
  const std::vector<std::string> lines = imageLines("REV=4", 3);
  std::vector<RecordAnswer> answers = sendAll(receiver, {lines.begin(), lines.begin() + 3});
  EXPECT_EQ(answers.back(), RecordAnswer::Cancel);
  EXPECT_TRUE(receiver.receipt().pieces.empty());
  answers = sendAll(receiver, lines);
  EXPECT_EQ(answers, std::vector<RecordAnswer>(lines.size(), RecordAnswer::Ack));
  EXPECT_EQ(receiver.receipt().payload(), test::joinedLines(lines, "\r\n"));
}

// One case of the closing reset: the scripted answers, how many of the image's records are sent,
// and whether finish() installs.
struct InstallCase {
  std::string name;
  std::vector<ScriptedRecordAnswer> answers;
  int sentRecords;  // of 4 (S0, two S3, S7)
  bool installs;
};

void PrintTo(const InstallCase& test, std::ostream* out) { *out << test.name; }

class UpdateReceiverInstalls : public testing::TestWithParam<InstallCase> {};

// FinalRecordNeverTaken shows that a count of 0 keeps the answer for every attempt sendAll makes,
// so record 4 (the S7) is never taken. Silent with count 0 still installs, because a silently
// answered record is taken.
TEST_P(UpdateReceiverInstalls, OnlyAWholeImageWithoutABell) {
  UpdateReceiver receiver{scripted(GetParam().answers)};
  const std::vector<std::string> lines = imageLines("REV=5", 2);
  sendAll(receiver, {lines.begin(), lines.begin() + GetParam().sentRecords});
  EXPECT_EQ(receiver.finish().has_value(), GetParam().installs);
}

INSTANTIATE_TEST_SUITE_P(
    Records, UpdateReceiverInstalls,
    testing::Values(InstallCase{"Complete", {}, 4, true},
                    InstallCase{"TerminationMissing", {}, 3, false},
                    InstallCase{"BellOnARecord", {{2, RecordAnswer::Bell, 1}}, 4, false},
                    InstallCase{"FinalRecordNeverTaken", {{4, RecordAnswer::Nak, 0}}, 4, false},
                    InstallCase{"FinalRecordTakenSilently", {{4, RecordAnswer::Silent, 0}}, 4, true}),
    [](const testing::TestParamInfo<InstallCase>& info) { return info.param.name; });

TEST(UpdateReceiverRecords, UsbOemRecordsCarryAHeaderThatIsCheckedToo) {
  UpdateReceiver receiver{UpdateBehaviour{}};
  const std::vector<std::string> lines = imageLines("REV=6", 2);
  Bytes wrongCount = test::datLine(lines[0]);
  // The header's first byte counts the bytes after it, the line plus CR LF. For a line of length L
  // it is L+2, and here it becomes L+4, so the record is refused even though its S-record line is
  // intact.
  wrongCount[0] += 2;
  EXPECT_EQ(receiver.takeRecord(wrongCount, TransferForm::Records, true), RecordAnswer::Nak);
  for (const std::string& line : lines) {
    EXPECT_EQ(receiver.takeRecord(test::datLine(line), TransferForm::Records, true), RecordAnswer::Ack);
  }
  // The revision comes from the S0 text "REV=6".
  EXPECT_EQ(receiver.finish()->firmwareRevision, "6");
}

TEST(UpdateReceiverRecords, InstantAcknowledgementChecksNothing) {
  UpdateBehaviour behaviour = scripted({{1, RecordAnswer::Bell, 0}});
  behaviour.instantAck = true;
  UpdateReceiver receiver{behaviour};
  const std::vector<std::string> lines = imageLines("REV=7", 2);
  // Under instantAck, a corrupted record and the Bell scripted for record 1 both give way to Ack.
  EXPECT_EQ(receiver.takeRecord(serialRecord(corrupted(lines[0])), TransferForm::Records, false), RecordAnswer::Ack);
  EXPECT_EQ(receiver.takeRecord(serialRecord(lines[1]), TransferForm::Records, false, true), RecordAnswer::Ack);
  EXPECT_EQ(receiver.receipt().pieces.size(), 2u);
}

TEST(UpdateReceiverRecords, AfterUpdateOverridesWhatThePayloadTells) {
  UpdateBehaviour behaviour;
  behaviour.afterUpdate = FirmwareIdentity{"0999", "", "CF9"};
  UpdateReceiver receiver{behaviour};
  sendAll(receiver, imageLines("REV=8 APID=AP8", 1));
  // afterUpdate replaces the revision and the third field; its empty middle field leaves the "AP8"
  // read from the payload.
  EXPECT_EQ(receiver.finish(), (FirmwareIdentity{"0999", "AP8", "CF9"}));
}

TEST(UpdateReceiverBlocks, TheEndCommandChecksTheJoinedImage) {
  UpdateReceiver receiver{UpdateBehaviour{}};
  const Bytes image = test::joinedLines({"SWID=0F55"}, "\r\n");
  const Bytes records = test::joinedLines(imageLines("REV=2116", 6), "\r\n");
  Bytes whole = image;
  whole.insert(whole.end(), records.begin(), records.end());
  // Blocks are not checked as they arrive; endBulk checks the joined image. Here the image is
  // split at half its length, across record boundaries.
  const std::size_t half = whole.size() / 2;
  EXPECT_TRUE(receiver.takeBlock(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(half))));
  EXPECT_TRUE(receiver.takeBlock(Bytes(whole.begin() + static_cast<std::ptrdiff_t>(half), whole.end())));
  EXPECT_TRUE(receiver.endBulk());
  EXPECT_EQ(receiver.receipt().form, TransferForm::Blocks);
  EXPECT_EQ(receiver.receipt().payload(), whole);
  EXPECT_EQ(receiver.finish()->firmwareRevision, "2116");

  UpdateReceiver cut{UpdateBehaviour{}};
  EXPECT_TRUE(cut.takeBlock(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(half))));
  // Only the first half arrives, so the joined image is incomplete: the end command is refused and
  // nothing installs.
  EXPECT_FALSE(cut.endBulk());
  EXPECT_FALSE(cut.finish().has_value());
}

TEST(UpdateReceiverBlocks, ARefusingScannerTakesTheLinesInstead) {
  UpdateBehaviour behaviour;
  // A block answer of 0x15 (NAK) makes takeBlock return false, after which the image arrives line
  // by line in the Lines form.
  behaviour.blockAnswer = 0x15;
  UpdateReceiver receiver{behaviour};
  const std::vector<std::string> lines = imageLines("REV=9", 2);
  EXPECT_FALSE(receiver.takeBlock(test::joinedLines(lines, "\r\n")));
  // A non-S-record line such as "SWID=0F55" is accepted in the Lines form, while a corrupted
  // S-record line is still refused.
  EXPECT_EQ(receiver.takeRecord(serialRecord("SWID=0F55"), TransferForm::Lines, false), RecordAnswer::Ack);
  EXPECT_EQ(receiver.takeRecord(serialRecord(corrupted(lines[0])), TransferForm::Lines, false), RecordAnswer::Nak);
  for (const std::string& line : lines) {
    EXPECT_EQ(receiver.takeRecord(serialRecord(line), TransferForm::Lines, false), RecordAnswer::Ack);
  }
  EXPECT_EQ(receiver.receipt().form, TransferForm::Lines);
  EXPECT_EQ(receiver.finish()->firmwareRevision, "9");
}

TEST(UpdateReceiverPackage, StatusRepliesFollowTheScriptAndAFailureInstallsNothing) {
  UpdateBehaviour behaviour;
  behaviour.statusReplies = {"PROGRESS", "FAILED"};
  UpdateReceiver receiver{behaviour};
  // Before any package is installed, a status query answers "IDLE".
  EXPECT_EQ(receiver.statusReply(), "IDLE");  // nothing to install yet
  receiver.packageStart();
  EXPECT_TRUE(receiver.takeBlock(Bytes{'R', 'E', 'V', '=', '7', ' '}));
  receiver.install();
  EXPECT_EQ(receiver.statusReply(), "PROGRESS");
  EXPECT_EQ(receiver.statusReply(), "FAILED");
  // After the script runs out, its last reply repeats.
  EXPECT_EQ(receiver.statusReply(), "FAILED");
  EXPECT_FALSE(receiver.finish().has_value());

  UpdateReceiver silent{UpdateBehaviour{}};
  silent.packageStart();
  silent.takeBlock(Bytes{'R', 'E', 'V', '=', '7', ' '});
  silent.install();
  // Without a script the status reads "PROGRESS" three times, then "SUCCESS\n" from then on.
  for (const char* expected : {"PROGRESS", "PROGRESS", "PROGRESS", "SUCCESS\n", "SUCCESS\n"}) {
    EXPECT_EQ(silent.statusReply(), expected);
  }
  EXPECT_EQ(silent.finish()->firmwareRevision, "7");
}

TEST(UpdateReceiverAlternative, TheCompletionChecksTheRawDatImage) {
  const Bytes image = test::datImage("7A73", imageLines("REV=4714", 5));
  for (const bool forcedFailure : {false, true}) {
    UpdateBehaviour behaviour;
    behaviour.alternativeFails = forcedFailure;
    UpdateReceiver receiver{behaviour};
    receiver.begin(TransferForm::Alternative);
    // The raw image is fed in two pieces, split at byte 100. With alternativeFails set, the
    // completion fails and nothing installs, but the receipt's payload is still the whole image.
    receiver.takeRawData(Bytes(image.begin(), image.begin() + 100));
    receiver.takeRawData(Bytes(image.begin() + 100, image.end()));
    EXPECT_EQ(receiver.completeAlternative(), !forcedFailure);
    EXPECT_EQ(receiver.receipt().payload(), image);
    EXPECT_EQ(receiver.finish().has_value(), !forcedFailure);
  }
  UpdateReceiver cut{UpdateBehaviour{}};
  // Cutting the last 20 bytes makes the completion check fail.
  cut.takeRawData(Bytes(image.begin(), image.end() - 20));
  EXPECT_FALSE(cut.completeAlternative());
}

}  // namespace
}  // namespace zentup::vscanner
