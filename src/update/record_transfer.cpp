// The record-by-record transfer (mode 0): the payload records go over the flash endpoint
// one at a time, and the scanner's answer to each decides whether to go on, send the
// record again, start over from the first record, or give up. Serves S-record payloads on
// every serial kind and ".DAT" payloads on USB-OEM. Ends with the reset of the link.

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

#include "config/property_store.h"
#include "protocol/link.h"
#include "protocol/record_answers.h"
#include "logging/process_logs.h"
#include "protocol/connection.h"
#include "protocol/device_reset.h"
#include "update/device_updater.h"
#include "update/fault_injection.h"
#include "update/transfer_modes.h"
#include "update/update_logs.h"
#include "update/update_outcomes.h"
#include "update/update_settings.h"

namespace zentup {

namespace {

// A record holding this text tells that the payload was made for another device.
constexpr std::string_view kForeignFirmwareMark = "S006000004";

// What came of the sends of one record.
struct RecordExchange {
  RecordAnswer answer = RecordAnswer::Nothing;
  int retries = 0;
  bool writeFailed = false;
  bool delivered = false;        // the terminal USB-OEM record, sent without awaiting an answer
  bool unansweredFinal = false;  // the final record got no usable answer: counts as delivered
  bool stoppedByCancel = false;  // the run was cancelled before the record could be sent again
};

bool asksForResend(RecordAnswer answer) {
  return answer == RecordAnswer::Nak || answer == RecordAnswer::Nothing || answer == RecordAnswer::Unknown;
}

bool containsText(const Bytes& record, std::string_view text) {
  return std::search(record.begin(), record.end(), text.begin(), text.end()) != record.end();
}

class RecordTransfer {
 public:
  // The stream is open on the flash endpoint; settings are read here, once.
  RecordTransfer(DeviceUpdater& updater, Connection& connection)
      : updater_(updater),
        connection_(connection),
        stream_(connection.stream()),
        link_(*connection.link()),
        records_(updater.records()),
        count_(static_cast<int>(records_.size())),
        lastAwaited_(link_.endsWithUnansweredRecord() ? count_ - 2 : count_ - 1),
        settings_(readRecordTransferSettings(updater.store())),
        injection_(FaultInjection::fromSettings(updater.store())),
        cancel_(updater.cancel()),
        timeoutMs_(settings_.timeoutMs) {}

  Outcome run() {
    // The first record puts a serial scanner into update mode (USB-OEM: its begin command,
    // sent already).
    if (!cancel_.beginTransfer()) return cancelledBeforeTransfer();
    // One thread is woken per answer: the owner reads the answers itself. With a pause
    // before each answer ("WRDelay") the reader collects what comes during the pause.
    std::optional<DeviceStream::OwnerReads> ownerReads;
    if (updater_.recordDelayMs() == 0) ownerReads.emplace(stream_);
    trafficLog().info("Begin updating device ...");
    bool delivered = false;
    {
      // The lines of a record reach the traffic log file in one write, just before the next
      // record goes out (sendFrame), or when the records end.
      HeldLines held(trafficLog());
      delivered = sendAllRecords();
    }
    if (writeFailed_) return {kCodeWriteFailed, kWriteFailedText};
    reportEnd(delivered);
    // The reset after the last record is the point of no return: it goes out, cancel or not.
    if (delivered) cancel_.enter(RunPhase::Closing);
    const Outcome outcome = resetDevice(delivered);
    if (delivered) cancel_.enter(RunPhase::Closed);
    return outcome;
  }

 private:
  // True when every record was delivered. A CANCEL starts over from the first record, at
  // most three times.
  bool sendAllRecords() {
    int restarts = 0;
    int j = 0;
    while (j < count_) {
      if (cancel_.stopsTransfer()) return stopForCancel(j);
      const RecordExchange exchange = exchangeRecord(j);
      if (exchange.writeFailed) {
        writeFailed_ = true;
        return false;
      }
      if (exchange.stoppedByCancel) return stopForCancel(j);
      if (exchange.delivered || exchange.unansweredFinal) j = count_;
      updater_.progress().show(j, count_);
      if (exchange.unansweredFinal) {
        noteUnansweredFinal(exchange.retries);
        return true;
      }
      if (exchange.answer == RecordAnswer::Ack) {
        ++j;
        continue;
      }
      stoppedAt_ = j;
      if (exchange.retries > 0) {
        trafficLog().fileLine(timeStamp() + "Retries: " + std::to_string(exchange.retries) + " on record " +
                              std::to_string(j + 1));
      }
      if (!reportRefusal(exchange.answer, j) || restarts > 2) return false;
      ++restarts;
      j = 0;
    }
    return true;
  }

  // A cancel: the record in flight had its answer or its time-out; no more payload goes out,
  // and the transfer ends as a failed one does.
  bool stopForCancel(int j) {
    stoppedAt_ = j;
    stoppedByCancel_ = true;
    stampedTrafficLine("Cancelled: no more records are sent (stopped before record " + std::to_string(j + 1) +
                       " of " + std::to_string(count_) + ")");
    return false;
  }

  // The failure report of a refused record; true only for a CANCEL, which may start over.
  static bool reportRefusal(RecordAnswer answer, int j) {
    const std::string record = std::to_string(j + 1);
    switch (answer) {
      case RecordAnswer::Bell: failureReport("Response (BELL). Failure at record " + record); return false;
      case RecordAnswer::Cancel: failureReport("Response (CANCEL): 24 on record " + record); return true;
      default:
        failureReport("No ACK response: " + std::to_string(answerNumber(answer)) + " on record " + record);
        return false;
    }
  }

  // Sends record j until it is answered, refused for good, or out of retries.
  RecordExchange exchangeRecord(int j) {
    RecordExchange exchange;
    bool armed = injection_.armed(j, count_);
    if (link_.waitsLongerForFinalRecord() && j == lastAwaited_) {
      stampedTrafficLine("Increasing timeout for final record");
      timeoutMs_ = settings_.finalTimeoutMs;
    }
    const Bytes& frame = link_.recordFrame(records_[static_cast<std::size_t>(j)], frame_);
    const bool awaited = j <= lastAwaited_;
    while (exchange.retries < settings_.maxRetries) {
      if (exchange.retries > 0 && cancel_.stopsTransfer()) {
        exchange.stoppedByCancel = true;
        return exchange;
      }
      if (!awaited) stream_.halt();
      if (!sendFrame(frame, j)) {
        exchange.writeFailed = true;
        return exchange;
      }
      if (!awaited) {
        exchange.answer = RecordAnswer::Ack;
        exchange.delivered = true;
        return exchange;
      }
      exchange.answer = awaitAnswer();
      if (armed) {
        exchange.answer = injection_.inject();
        armed = injection_.armed(j, count_);
      }
      if (!asksForResend(exchange.answer)) return exchange;
      if (exchange.answer == RecordAnswer::Unknown && link_.dropsUnknownAnswers()) response_.clear();
      if (response_.empty()) {
        if (j >= count_ - 1) {
          exchange.unansweredFinal = true;
          return exchange;
        }
        stampedTrafficLine("Unable to read response from device.");
      }
      ++exchange.retries;
      logResend(exchange);
    }
    return exchange;
  }

  // A frame counts as sent only when it was written whole. The terminal USB-OEM record may
  // be skipped on purpose, and its failure is not fatal.
  bool sendFrame(const Bytes& frame, int j) {
    const bool terminal = link_.endsWithUnansweredRecord() && j >= count_ - 1;
    const bool skipped = terminal && settings_.terminalUsbOemFailure;
    trafficLog().flush();
    if (!skipped && stream_.BytesWrite(frame) >= static_cast<int>(frame.size())) return true;
    if (!terminal) return false;
    stampedTrafficLine("Informational only: Unable to process TerminalUsbOemRecord.");
    return true;
  }

  // The answer to this send; nothing received is RecordAnswer::Nothing. A single-cable answer that
  // is not complete yet is read on, each piece within the full time-out.
  RecordAnswer awaitAnswer() {
    if (updater_.recordDelayMs() > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(updater_.recordDelayMs()));
    }
    response_.clear();
    if (stream_.BytesRead(timeoutMs_, response_) == 0) return RecordAnswer::Nothing;
    RecordAnswer answer = link_.classifyRecordAnswer(response_);
    while (answer == RecordAnswer::Partial) {
      if (stream_.BytesRead(timeoutMs_, response_) == 0) return RecordAnswer::Nothing;
      answer = link_.classifyRecordAnswer(response_);
    }
    return answer;
  }

  void logResend(const RecordExchange& exchange) {
    Logger& traffic = trafficLog();
    traffic.writeToFile(timeStamp());
    traffic << "Response was: ";
    traffic.writeToFile(recordAnswerName(exchange.answer));
    traffic << ". Retry #" << exchange.retries;
    traffic.endLine();
  }

  // The final record went unanswered: no failure, but worth knowing when the scanner does
  // not come back with the new firmware.
  void noteUnansweredFinal(int retries) {
    const std::string text = "Informational only: No usable answer to final record " +
                             std::to_string(count_) + " (retries: " + std::to_string(retries) +
                             "); it counts as delivered.";
    summaryEntry(text);
    stampedTrafficLine(text);
  }

  void reportEnd(bool delivered) {
    Logger& summary = summaryLog();
    summary.endLine();
    summaryStampLine();
    if (delivered) {
      updater_.progress().show(count_, count_);
      summary << "Finished downloading all records.";
      summary.endLine();
    } else {
      summary << kUpdateFailedText;
      summary.endLine();
      if (containsText(records_[static_cast<std::size_t>(stoppedAt_)], kForeignFirmwareMark)) {
        summary << "It appears incorrect firmware was uploaded to this device.";
        summary.endLine();
      }
    }
    std::cout << std::endl;
  }

  // The reset is sent whatever the transfer's result; its failure only turns a failed
  // transfer's 122 into 128.
  Outcome resetDevice(bool delivered) {
    trafficLog().line(LevelEcho) << "Resetting the device.";
    announceHardReset(false);
    const std::string resetFailure = recordProtocolReset(connection_);
    if (!resetFailure.empty()) resetFailureLines(resetFailure);
    if (delivered) return {};
    if (!resetFailure.empty()) return {kCodeBeginOrResetFailed, resetFailure};
    if (stoppedByCancel_) return cancelledInTransfer();
    return {kCodeUpdateFailed, kUpdateFailedText};
  }

  DeviceUpdater& updater_;
  Connection& connection_;
  DeviceStream& stream_;
  const Link& link_;
  const std::vector<Bytes>& records_;
  const int count_;
  const int lastAwaited_;  // the last record whose answer is awaited
  const RecordTransferSettings settings_;
  FaultInjection injection_;
  RunCancel& cancel_;
  int timeoutMs_;
  Bytes frame_;     // the framed kinds' send buffer (see Link::recordFrame)
  Bytes response_;  // the answer to the current send
  int stoppedAt_ = 0;
  bool writeFailed_ = false;
  bool stoppedByCancel_ = false;
};

}  // namespace

Outcome recordTransfer(DeviceUpdater& updater) {
  Connection connection(updater.device(), updater.streamSettings());
  DeviceStream& stream = connection.stream();
  const Outcome opened = stream.FlashEndpointOpen();
  if (!opened.succeeded()) return opened;
  stream.Suspend(false);
  RecordTransfer transfer(updater, connection);
  return transfer.run();
}

}  // namespace zentup
