/*
 * Owns the scanner's links, which all share one ScannerState for recording and answers. Serial
 * kinds run a single pseudo-terminal link, while USB-OEM runs a HID link and, optionally, a
 * ServicePort pseudo-terminal. The accessors read link paths or the shared state, so the recording
 * stays readable after stop().
 */
#include "vscanner/virtual_scanner.h"

#include "vscanner/hid_link.h"
#include "vscanner/pty_link.h"

namespace zentup::vscanner {

VirtualScanner::VirtualScanner(ScannerConfig config) : config_(std::move(config)) {
  // A USB-OEM scanner without configured interfaces gets the default set.
  if (config_.kind == LinkKind::UsbOem && config_.hidInterfaces.empty()) config_.hidInterfaces = defaultHidInterfaces();
}

VirtualScanner::~VirtualScanner() { stop(); }

std::string VirtualScanner::start() {
  // stop() does not release the links, so a stopped scanner also refuses a second start.
  if (pty_ || hid_) return "the virtual scanner is already started";
  if (isSerialLink(config_.kind)) {
    auto link = std::make_unique<PtyLink>(state_, config_.kind, config_.serial);
    if (std::string error = link->open(); !error.empty()) return error;
    link->start();
    pty_ = std::move(link);
    return "";
  }
  auto link = std::make_unique<HidLink>(state_, config_.hidInterfaces, config_.socketPath, config_.hidTcp);
  if (std::string error = link->open(); !error.empty()) return error;
  // The ServicePort's thread starts before the HID link's, and a ServicePort open failure returns
  // before the HID link is started.
  if (config_.servicePort) {
    auto servicePort = std::make_unique<PtyLink>(state_, LinkKind::ServicePort, config_.serial, true);
    if (std::string error = servicePort->open(); !error.empty()) return error;
    servicePort->start();
    servicePort_ = std::move(servicePort);
  }
  link->start();
  hid_ = std::move(link);
  return "";
}

void VirtualScanner::stop() {
  if (pty_) pty_->stop();
  if (hid_) hid_->stop();
  if (servicePort_) servicePort_->stop();
}

std::string VirtualScanner::devicePath() const { return pty_ ? pty_->devicePath() : ""; }

std::string VirtualScanner::socketPath() const { return hid_ ? hid_->socketPath() : ""; }

std::string VirtualScanner::hidTcpAddress() const { return hid_ ? hid_->tcpAddress() : ""; }

std::string VirtualScanner::servicePortPath() const { return servicePort_ ? servicePort_->devicePath() : ""; }

Recording VirtualScanner::recording() const {
  Recording recording = state_.recording();
  // The firmware and replay differences are read from the state when this is called and added to
  // the copied recording.
  recording.firmware = state_.firmware();
  recording.replayDifferences = state_.replayDifferences();
  return recording;
}

bool VirtualScanner::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  return state_.waitUntil([count](const Recording& recording) { return recording.requestCount() >= count; }, timeout);
}

}  // namespace zentup::vscanner
