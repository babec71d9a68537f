#pragma once
// The scanner's own behaviour behind the rules: answers the Information, Health and
// Statistics requests of the scanner and its attached devices, the ServicePort version
// query, the reset and the enable command on the link it plays, from a ScannerBehaviour,
// and takes firmware updates (update_receiver.h). Requests it does not know stay unanswered.
//
// A reset that ends an update (and the USB-OEM hard reset at any time) is not answered: the
// scanner restarts, answers nothing for the restart delay and then reports the firmware it
// installed. A reset outside an update is acknowledged. A record (or ServicePort line)
// scripted to vanish is answered by the scanner going away (AnswerChunk::vanish).
//
// On a USB-OEM scanner, what arrives on its ServicePort (requests of kind ServicePort) is
// the raw data of the alternative transfer and is never answered. The completion, which
// comes on another link, waits a little for the rest of that data: the program's last
// blocks may still be on their way when it asks.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "vscanner/scanner_behaviour.h"
#include "vscanner/scanner_commands.h"
#include "vscanner/scanner_config.h"
#include "vscanner/script.h"
#include "vscanner/update_receiver.h"

namespace zentup::vscanner {

class ScannerResponder final : public Responder {
 public:
  using Clock = std::chrono::steady_clock;

  ScannerResponder(ScannerBehaviour behaviour, LinkKind kind, const SerialSettings& settings);

  // Any thread.
  std::optional<Answer> answer(const LinkRequest& request) override;
  std::optional<FirmwareReceipt> firmware() const override;
  // The scanner's own fields as it reports them now. Any thread.
  DeviceFields device() const;

 private:
  std::optional<Bytes> answerBytes(const ScannerCommand& command, std::uint8_t requestClass);
  std::optional<Bytes> ihsAnswer(const ScannerCommand& command) const;
  std::optional<Bytes> updateAnswer(const ScannerCommand& command, std::unique_lock<std::mutex>& lock);
  // The completion of the alternative transfer, once the image is sound or no more of it came
  // in time; true for success.
  bool completeAlternative(std::unique_lock<std::mutex>& lock);
  // The bytes of a record's answer; none for silence, and none for a vanish, which it notes.
  std::optional<Bytes> recordAnswer(RecordAnswer answer);
  // Ends the update (installing what it brought) and starts the restart.
  void restart();
  bool restarting() const { return Clock::now() < restartEnds_; }
  // True while fewer than synCount SYN answers went out on this counter; counts one more.
  bool takeSyn(int& sent) const;

  const LinkKind kind_;
  const SerialSettings settings_;
  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable rawDataTaken_;
  ScannerBehaviour behaviour_;
  UpdateReceiver update_;
  Clock::time_point restartEnds_{};
  int versionSynsSent_ = 0;
  int resetSynsSent_ = 0;
  bool vanishing_ = false;  // the request being answered makes the scanner vanish
};

std::shared_ptr<Responder> makeScannerResponder(const ScannerBehaviour& behaviour, const ScannerConfig& config);

}  // namespace zentup::vscanner
