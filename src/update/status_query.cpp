/*
 * Asks a ServicePort scanner for its update status with the packet 06 10 02, one question per
 * round, until the answer names a final state, the scanner refuses or falls silent, a cancel stops
 * the asking, or the installation outlasts its limit. The payload of each answer is matched
 * against fixed texts to get a log line, whether to ask again, and the outcome.
 */
#include "update/status_query.h"

#include <chrono>
#include <string_view>

#include "config/time_scale.h"
#include "channel/run_cancel.h"
#include "protocol/protocol_bytes.h"
#include "logging/process_logs.h"
#include "channel/device_stream.h"
#include "protocol/link_framing.h"
#include "update/update_logs.h"
#include "update/update_outcomes.h"
#include "update/update_settings.h"

namespace zentup {

namespace {

constexpr const char* kInstallFailedText = "failed to install";
// A scanner that still reports progress after this long is taken to be stuck.
constexpr std::chrono::milliseconds kLongestInstallation = std::chrono::minutes(30);

struct StatusAnswer {
  const char* logText;
  bool installing;
  Outcome outcome;
};

// The match is exact on the whole payload: "SUCCESS" needs its line feed, the other texts none.
// Anything else counts as unknown and ends the query with success.
StatusAnswer statusOf(const Bytes& payload) {
  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  if (text == "PROGRESS") return {"Device is installing firmware...", true, {}};
  if (text == "FAILED") {
    return {"Device failed to install firmware", false, {kCodeInstallFailed, kInstallFailedText}};
  }
  if (text == "IDLE") return {"Device idle", false, {}};
  if (text == "SUCCESS\n") return {"Device successfully installed firmware", false, {}};
  return {"Unknown Response", false, {}};
}

// An empty response is silence, or a write that failed. A single byte other than the
// acknowledgement is a refusal. Every other answer goes on to statusOf.
bool endsTheQuery(const Bytes& response) {
  return response.empty() || (response.size() == 1 && response.front() != kAck);
}

}  // namespace

Outcome updateStatusQuery(DeviceStream& stream) {
  return updateStatusQuery(stream, scaledPause(kLongestInstallation, stream.settings().timeScalePercent));
}

Outcome updateStatusQuery(DeviceStream& stream, std::chrono::milliseconds longestInstallation) {
  static const Bytes query = ServicePortPacket({0x06, 0x10, 0x02});
  const int timeoutMs = fixedAnswerWaitMs(kStatusAnswerMs, stream.settings().timeScalePercent);
  // The limit counts from before the first question, so the answer waits are included in it.
  const auto givenUpAt = std::chrono::steady_clock::now() + longestInstallation;
  const RunCancel* cancel = stream.settings().cancel;
  Bytes response;
  for (;;) {
    // A cancel after the install command sends nothing more: the scanner installs on its own.
    if (cancel != nullptr && cancel->sendsNothingMore()) {
      trafficLog().info("Cancelled: the update status is not asked for any more");
      return {};
    }
    // A write that fails leaves no answer behind, so it ends the query like silence.
    response.clear();
    (void)servicePortExchange(stream, query, timeoutMs, response);
    // A cancel that came during the exchange drops its answer, and the check at the top of the
    // loop then returns success.
    if (cancel != nullptr && cancel->sendsNothingMore()) continue;
    if (endsTheQuery(response)) break;
    const StatusAnswer status = statusOf(servicePortPayload(response));
    stampedTrafficLine(status.logText);
    if (!status.installing) return status.outcome;
    // Checked only after a progress answer, so the limit can be passed by up to one exchange.
    if (std::chrono::steady_clock::now() >= givenUpAt) {
      trafficLog().error("Device still installing after 30 minutes");
      return {kCodeInstallFailed, kInstallFailedText};
    }
  }
  trafficLog().info(response.empty() ? "No response from device, device should be resetting..."
                                     : "Query update command not supported by device");
  return {};
}

}  // namespace zentup
