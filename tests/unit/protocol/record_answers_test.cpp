/*
 * Checks classifyRecordAnswer against a table of bytes received on each kind of link, and
 * recordAnswerName against the texts written to log lines. Each table row holds the device kind,
 * the received bytes and the answer they must give.
 */
#include <gtest/gtest.h>

#include "protocol/record_answers.h"

namespace zentup {
namespace {

struct AnswerCase {
  DeviceKind kind;
  Bytes received;
  RecordAnswer expected;
};

class RecordAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(RecordAnswers, AreClassifiedPerLink) {
  EXPECT_EQ(classifyRecordAnswer(GetParam().kind, GetParam().received), GetParam().expected);
}

// Single-cable kinds expect a framed answer: the three leading bytes alone give Partial, and the
// byte before the closing one picks the answer, so '0' gives Ack, '1' Nak, '2' and '3' Bell and
// '9' Nothing. On a serial link, the byte that alone gives Ack gives Unknown when another byte
// comes before it.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordAnswers,
    ::testing::Values(AnswerCase{KindSerial, {0x06}, RecordAnswer::Ack}, AnswerCase{KindUsbCom, {0x07, 0x06}, RecordAnswer::Bell},
                      AnswerCase{KindServicePort, {0x15}, RecordAnswer::Nak}, AnswerCase{KindSerial, {0x18}, RecordAnswer::Cancel},
                      AnswerCase{KindSerial, {0x41, 0x06}, RecordAnswer::Unknown},
                      AnswerCase{KindSingleCable, {0x02, 0x33, 0x70}, RecordAnswer::Partial},
                      AnswerCase{KindSingleCable, {0x02, 0x33, 0x70, '0', 0x03}, RecordAnswer::Ack},
                      AnswerCase{KindSingleCableCom, {0x02, 0x33, 0x70, '1', 0x03}, RecordAnswer::Nak},
                      AnswerCase{KindSingleCable, {0x02, 0x33, 0x70, '2', 0x03}, RecordAnswer::Bell},
                      AnswerCase{KindSingleCable, {0x02, 0x33, 0x70, '3', 0x03}, RecordAnswer::Bell},
                      AnswerCase{KindSingleCable, {0x02, 0x33, 0x70, '9', 0x03}, RecordAnswer::Nothing},
                      AnswerCase{KindUsbOem, {0x03, 0x40}, RecordAnswer::Ack}, AnswerCase{KindUsbOem, {0xC0}, RecordAnswer::Bell},
                      AnswerCase{KindUsbOem, {0x80}, RecordAnswer::Nak}, AnswerCase{KindUsbOem, {0x01}, RecordAnswer::Nothing},
                      AnswerCase{KindUsbOem, {0x00}, RecordAnswer::Unknown}));

// Two of these texts cross over the enum names: Unknown is logged as NO_RESPONSE and Nothing as
// Unknown.
TEST(RecordAnswerNames, ForLogLines) {
  EXPECT_STREQ(recordAnswerName(RecordAnswer::Bell), "BELL");
  EXPECT_STREQ(recordAnswerName(RecordAnswer::Nak), "NAK");
  EXPECT_STREQ(recordAnswerName(RecordAnswer::Cancel), "CANCEL");
  EXPECT_STREQ(recordAnswerName(RecordAnswer::Unknown), "NO_RESPONSE");
  EXPECT_STREQ(recordAnswerName(RecordAnswer::Nothing), "Unknown");
}

}  // namespace
}  // namespace zentup
