#include <gtest/gtest.h>

#include <sstream>

#include "protocol/record_answers.h"
#include "protocol/link_framing.h"
#include "update/fault_injection.h"
#include "update/progress_display.h"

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

TEST(RecordAnswerNames, ForLogLines) {
  EXPECT_STREQ(recordAnswerName(RecordAnswer::Bell), "BELL");
  EXPECT_STREQ(recordAnswerName(RecordAnswer::Nak), "NAK");
  EXPECT_STREQ(recordAnswerName(RecordAnswer::Cancel), "CANCEL");
  EXPECT_STREQ(recordAnswerName(RecordAnswer::Unknown), "NO_RESPONSE");
  EXPECT_STREQ(recordAnswerName(RecordAnswer::Nothing), "Unknown");
}

TEST(ProgressLine, HalfWayOnAWideConsole) {
  EXPECT_EQ(progressLine(50, 100, 120), "\r 50% [" + std::string(36, '#') + std::string(36, ' ') + "]");
}

TEST(ProgressLine, WidthLimits) {
  EXPECT_EQ(progressLine(0, 4, 5), "\r  0% [  ]");
  EXPECT_EQ(progressLine(9, 4, 12), "\r100% [####]");
  EXPECT_EQ(progressLine(0, 0, 80), "\r100% [" + std::string(72, '#') + "]");
}

TEST(ProgressDisplay, RepeatsNoUnchangedLine) {
  ProgressDisplay display;
  std::ostringstream out;
  display.show(0, 1000, out, 20);
  display.show(1, 1000, out, 20);
  display.show(500, 1000, out, 20);
  EXPECT_EQ(out.str(), "\r  0% [            ]\n\r 50% [######      ]\n");
}

TEST(ProgressDisplay, EmptyPayloadShowsCompleteOnce) {
  ProgressDisplay display;
  std::ostringstream out;
  display.show(0, 0, out, 18);
  display.show(3, 0, out, 18);
  EXPECT_EQ(out.str(), "\r100% [##########]\n");
}

TEST(RecordFrameBuffer, SingleCableFrameWrittenIntoAReusedBuffer) {
  SingleCableParameters line;
  line.prefix = 0x02;
  line.suffix = 0x03;
  line.blockCheck = true;
  const Bytes record{'S', '3', '\r'};
  Bytes frame{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22, 0x33, 0x44};
  const auto* storage = frame.data();
  buildSingleCableFrame(frame, ScRecord, line, 0, record);
  EXPECT_EQ(frame, SingleCableFrame(ScRecord, line, 0, record));
  EXPECT_EQ(frame, (Bytes{0x02, 0x33, 0x70, 0x30, 'S', '3', '\r', 0x03, 0x33 ^ 0x70 ^ 0x30 ^ 'S' ^ '3' ^ '\r' ^ 0x03}));
  EXPECT_EQ(frame.data(), storage);  // no new allocation for a frame that fits
  buildSingleCableFrame(frame, 99, line, 0, record);
  EXPECT_TRUE(frame.empty());
}

TEST(FaultInjection, ArmsAtThePercentageOfTheRecord) {
  const FaultInjection nak(50, "nak");
  EXPECT_EQ(nak.answer(), RecordAnswer::Nak);
  EXPECT_FALSE(nak.armed(4, 10));
  EXPECT_TRUE(nak.armed(5, 10));
  EXPECT_FALSE(nak.armed(6, 10));
  const FaultInjection many(50, "Bell");
  EXPECT_TRUE(many.armed(500, 1000));
  EXPECT_TRUE(many.armed(509, 1000));
  EXPECT_FALSE(many.armed(510, 1000));
  for (int j = 0; j < 10; ++j) EXPECT_FALSE(FaultInjection(100, "CANCEL").armed(j, 10));
  EXPECT_FALSE(FaultInjection(50, "TIMEOUT").armed(5, 10));
  EXPECT_FALSE(FaultInjection(50, "").armed(5, 10));
}

TEST(FaultInjection, NakAndNoResponseAreConsumedCancelStays) {
  FaultInjection nak(50, "NO_RESPONSE");
  EXPECT_EQ(nak.inject(), RecordAnswer::Unknown);
  EXPECT_FALSE(nak.armed(5, 10));
  FaultInjection cancel(50, "cancel");
  EXPECT_EQ(cancel.inject(), RecordAnswer::Cancel);
  EXPECT_TRUE(cancel.armed(5, 10));
}

}  // namespace
}  // namespace zentup
