#pragma once
// The scanner's own behaviour behind the rules: answers the Information, Health and
// Statistics requests of the scanner and its attached devices, the ServicePort version
// query, the reset and the enable command on the link it plays, from a ScannerBehaviour.
// Requests it does not know stay unanswered.

#include <memory>
#include <mutex>
#include <optional>

#include "vscanner/scanner_behaviour.h"
#include "vscanner/scanner_commands.h"
#include "vscanner/scanner_config.h"
#include "vscanner/script.h"

namespace zentup::vscanner {

class ScannerResponder final : public Responder {
 public:
  ScannerResponder(ScannerBehaviour behaviour, LinkKind kind, const SerialSettings& settings);

  std::optional<Answer> answer(const LinkRequest& request) override;

 private:
  std::optional<Bytes> answerBytes(const ScannerCommand& command, const Bytes& request);
  std::optional<Bytes> ihsAnswer(const ScannerCommand& command) const;
  // True while fewer than synCount SYN answers went out on this counter; counts one more.
  bool takeSyn(int& sent);

  const ScannerBehaviour behaviour_;
  const LinkKind kind_;
  const SerialSettings settings_;
  std::mutex mutex_;  // guards the counters
  int versionSynsSent_ = 0;
  int resetSynsSent_ = 0;
};

std::shared_ptr<Responder> makeScannerResponder(const ScannerBehaviour& behaviour, const ScannerConfig& config);

}  // namespace zentup::vscanner
