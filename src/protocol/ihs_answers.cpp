#include "protocol/ihs_answers.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

#include "core/time_scale.h"
#include "protocol/protocol_bytes.h"
#include "logging/process_logs.h"
#include "logging/profiler.h"
#include "channel/device_stream.h"

namespace zentup {

namespace {

constexpr std::size_t kUsbStatusHeader = 5;

// The chunks of one answer as a reader collects them. Each wait for a chunk is bounded by
// the time-out; the answer as a whole by its size and by the time since its first chunk
// (its span), so that a device sending without end cannot hold the reader.
class AnswerChunks {
 public:
  enum class Next { Chunk, Silence, Overlong };

  static constexpr std::size_t kLongestAnswer = 64 * 1024;
  static constexpr int kSpanInTimeouts = 10;

  AnswerChunks(DeviceStream& stream, int timeoutMs)
      : stream_(stream), timeoutMs_(timeoutMs), spanMs_(answerSpanMs(timeoutMs, stream.settings().timeScalePercent)) {}

  // Waits for the next chunk and appends it to `buffer`. Silence keeps its meaning: a whole
  // time-out without a chunk. An answer not complete when its span is over is cut short.
  Next read(Bytes& buffer) {
    if (started_ && Clock::now() >= deadline_) {
      trafficLog().error("IHS answer still arriving after " + std::to_string(spanMs_) + " ms.");
      return Next::Overlong;
    }
    const int count = stream_.BytesRead(timeoutMs_, buffer);
    if (count == 0) return Next::Silence;
    if (!started_) {
      started_ = true;
      deadline_ = Clock::now() + std::chrono::milliseconds(spanMs_);
    }
    received_ += static_cast<std::size_t>(count);
    if (received_ > kLongestAnswer) {
      trafficLog().error("IHS answer longer than " + std::to_string(kLongestAnswer) + " bytes.");
      return Next::Overlong;
    }
    return Next::Chunk;
  }

  // Reads chunks into `buffer` until one brings `marker`: Complete, or how the answer ended
  // before it came.
  IhsAnswerEnd readUntil(Bytes& buffer, std::uint8_t marker) {
    for (;;) {
      const std::size_t before = buffer.size();
      const Next next = read(buffer);
      if (next == Next::Silence) return IhsAnswerEnd::Silence;
      if (next == Next::Overlong) return IhsAnswerEnd::Overlong;
      if (std::find(buffer.begin() + static_cast<std::ptrdiff_t>(before), buffer.end(), marker) != buffer.end()) {
        return IhsAnswerEnd::Complete;
      }
    }
  }

 private:
  using Clock = std::chrono::steady_clock;

  // Ten time-outs, scaled for tests, but never less than one.
  static int answerSpanMs(int timeoutMs, int timeScalePercent) {
    const std::int64_t tenfold = static_cast<std::int64_t>(timeoutMs) * kSpanInTimeouts;
    const int limited = static_cast<int>(std::min<std::int64_t>(tenfold, std::numeric_limits<int>::max()));
    return std::max(timeoutMs, scaledMilliseconds(limited, timeScalePercent));
  }

  DeviceStream& stream_;
  const int timeoutMs_;
  const int spanMs_;
  bool started_ = false;
  Clock::time_point deadline_;
  std::size_t received_ = 0;
};

}  // namespace

IhsAnswerEnd readSerialIhsAnswer(DeviceStream& stream, int timeoutMs, Bytes& target) {
  const ProfiledScope timing("IHS::SerialBytesRead");
  target.clear();
  AnswerChunks chunks(stream, timeoutMs);
  Bytes buffer;
  const IhsAnswerEnd end = chunks.readUntil(buffer, kEndOfTransmission);
  if (end == IhsAnswerEnd::Silence) trafficLog().error("IHS timeout exceeded.");
  if (end == IhsAnswerEnd::Complete) target = std::move(buffer);
  return end;
}

IhsAnswerEnd readSingleCableIhsAnswer(DeviceStream& stream, int timeoutMs, std::uint8_t suffix, Bytes& target) {
  const ProfiledScope timing("IHS::SCBytesRead");
  target.clear();
  AnswerChunks chunks(stream, timeoutMs);
  Bytes buffer;
  const IhsAnswerEnd end = chunks.readUntil(buffer, suffix);
  // The frame's prefix, "3" and status byte and its suffix are not part of the answer; an
  // answer of five bytes or fewer carries nothing.
  if (end != IhsAnswerEnd::Overlong && buffer.size() > 5) target.assign(buffer.begin() + 3, buffer.end() - 1);
  if (end == IhsAnswerEnd::Silence) trafficLog().error("IHS timeout exceeded.");
  return end;
}

IhsAnswerEnd readUsbOemIhsAnswer(DeviceStream& stream, int timeoutMs, Bytes& target) {
  const ProfiledScope timing("IHS::UsbBytesRead");
  target.clear();
  IhsAnswerEnd end = IhsAnswerEnd::Silence;
  AnswerChunks chunks(stream, timeoutMs);
  Bytes buffer;
  while (true) {
    const AnswerChunks::Next next = chunks.read(buffer);
    if (next == AnswerChunks::Next::Overlong) {
      target.clear();
      end = IhsAnswerEnd::Overlong;
      break;
    }
    if (next == AnswerChunks::Next::Silence) {
      trafficLog().error("IHS timeout exceeded.");
      break;
    }
    if (buffer.size() <= kUsbStatusHeader) continue;
    // Each report: a five-byte status header, then answer bytes; the header's last byte
    // is 0 in the last report of the answer.
    target.insert(target.end(), buffer.begin() + kUsbStatusHeader, buffer.end());
    if (buffer[kUsbStatusHeader - 1] == 0) {
      end = IhsAnswerEnd::Complete;
      break;
    }
    buffer.clear();
  }
  return end;
}

}  // namespace zentup
