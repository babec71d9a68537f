#pragma once
// A scanner without hardware, for running the real program end to end and for tests.
//
//   VirtualScanner scanner(config);          // link kind and its settings
//   scanner.addRule(answerRule(...));         // scripted answers (also while running)
//   scanner.start();                          // pseudo-terminal or HID socket, own thread
//   ... run the program against scanner.devicePath() / scanner.socketPath() ...
//   scanner.waitForRequests(3, 2s);
//   Recording seen = scanner.recording();
//   scanner.stop();                           // joins the thread (also done by the destructor)
//
// Every method is called from the owner's thread, except the rule, responder, recording,
// firmware and wait methods, which any thread may call at any time.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vscanner/recording.h"
#include "vscanner/scanner_config.h"
#include "vscanner/scanner_state.h"
#include "vscanner/script.h"

namespace zentup::vscanner {

class PtyLink;
class HidLink;

class VirtualScanner {
 public:
  explicit VirtualScanner(ScannerConfig config);
  ~VirtualScanner();
  VirtualScanner(const VirtualScanner&) = delete;
  VirtualScanner& operator=(const VirtualScanner&) = delete;

  // Creates the link and starts its thread; returns an error text, empty on success.
  std::string start();
  // Stops and joins the link's thread; the recording stays readable. Idempotent.
  void stop();

  const ScannerConfig& config() const { return config_; }
  // The pseudo-terminal to pass to the program's -c (serial kinds); empty otherwise.
  std::string devicePath() const;
  // The socket the HID interposer connects to (USB-OEM); empty otherwise.
  std::string socketPath() const;
  // "127.0.0.1:<port>" where the hidapi stand-in of the Windows program connects (USB-OEM
  // with config().hidTcp); empty otherwise.
  std::string hidTcpAddress() const;
  // The pseudo-terminal of a USB-OEM scanner's ServicePort (config().servicePort); empty
  // otherwise.
  std::string servicePortPath() const;

  void addRule(Rule rule) { state_.addRule(std::move(rule)); }
  void clearRules() { state_.clearRules(); }
  void setResponder(std::shared_ptr<Responder> responder) { state_.setResponder(std::move(responder)); }

  // What arrived and went out, with the firmware received (when the responder takes any).
  Recording recording() const;
  // The firmware received in the latest update; empty without a responder that takes any.
  FirmwareReceipt firmware() const { return state_.firmware().value_or(FirmwareReceipt{}); }
  // Waits until at least `count` requests have arrived (over all links); false on time-out.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  bool waitUntil(const std::function<bool(const Recording&)>& done, std::chrono::milliseconds timeout) const {
    return state_.waitUntil(done, timeout);
  }

 private:
  ScannerConfig config_;
  ScannerState state_;
  std::unique_ptr<PtyLink> pty_;
  std::unique_ptr<HidLink> hid_;
  std::unique_ptr<PtyLink> servicePort_;  // USB-OEM only
};

}  // namespace zentup::vscanner
