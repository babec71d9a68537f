// virtual-scanner: a scanner without hardware for the real program. Plays the link kind it is
// given until SIGINT or SIGTERM, then writes its recording when asked to.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <pthread.h>

#include "vscanner/description.h"
#include "vscanner/field_log.h"
#include "vscanner/field_log_scrub.h"
#include "vscanner/hid_wire.h"
#include "vscanner/replay_responder.h"
#include "vscanner/scanner_responder.h"
#include "vscanner/virtual_scanner.h"

namespace {

using namespace zentup::vscanner;
namespace fs = std::filesystem;

// The interposer beside this program's folder (bin/../lib), else where the build put it.
std::string interposerPath() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path beside = self.parent_path().parent_path() / "lib" / "libzentup_hid_interposer.so";
    if (fs::exists(beside, error)) return beside.string();
  }
  return ZENTUP_HID_INTERPOSER_PATH;
}

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
  return text;
}

void printScanner(const ScannerBehaviour& scanner) {
  const DeviceFields& device = scanner.device;
  std::cout << "scanner: model number " << device.modelNumber << ", firmware " << device.firmwareRevision
            << ", serial number " << device.serialNumber << ", attached devices " << scanner.attached.size() << "\n";
}

void printInstructions(const VirtualScanner& scanner, const std::optional<ScannerBehaviour>& behaviour,
                       bool replaying) {
  const ScannerConfig& config = scanner.config();
  std::cout << "virtual scanner: " << linkKindName(config.kind) << "\n";
  if (behaviour && !replaying) printScanner(*behaviour);
  if (isSerialLink(config.kind)) {
    std::cout << "device: " << scanner.devicePath() << "\n"
              << "zentup option: -c " << scanner.devicePath() << "\n";
  } else {
    for (const HidInterface& interface : config.hidInterfaces) {
      std::cout << "hid interface: " << interface.path << " vendor " << hex4(interface.vendorId) << " product "
                << hex4(interface.productId) << " usage " << hex4(interface.usage) << "\n";
    }
    std::cout << "socket: " << scanner.socketPath() << "\n"
              << "zentup environment: LD_PRELOAD=" << interposerPath() << " " << wire::kSocketVariable << "="
              << scanner.socketPath() << "\n";
    if (config.hidTcp) {
      std::cout << "zentup.exe environment (Wine): " << wire::kTcpVariable << "=" << scanner.hidTcpAddress() << "\n";
    }
    if (config.servicePort) std::cout << "serviceport device: " << scanner.servicePortPath() << "\n";
  }
  std::cout << "Stop with Ctrl-C (SIGINT) or SIGTERM." << std::endl;
}

// The responder that answers: the replay of a traffic log, else the described scanner.
std::string installResponder(const CommandLine& commandLine, VirtualScanner& scanner) {
  const ScannerDescription& description = commandLine.description;
  if (commandLine.replayPath.empty()) {
    if (description.scanner) scanner.setResponder(makeScannerResponder(*description.scanner, scanner.config()));
    return "";
  }
  FieldLog log;
  if (std::string error = readFieldLogFile(commandLine.replayPath, log); !error.empty()) return error;
  std::cout << "replay: " << commandLine.replayPath << ", " << log.writes.size() << " writes"
            << (commandLine.replay.strict ? ", strict" : "") << ", speed " << commandLine.replay.speed << "\n";
  auto report = [](const ReplayDifference& difference) {
    std::cerr << "virtual-scanner: replay: " << differenceText(difference) << std::endl;
  };
  scanner.setResponder(std::make_shared<ReplayResponder>(std::move(log), commandLine.replay, report));
  return "";
}

// --scrub: the scrubbed log to standard output, what was replaced to standard error.
int scrubLog(const CommandLine& commandLine) {
  std::ifstream in(commandLine.scrubPath, std::ios::binary);
  if (!in) {
    std::cerr << "virtual-scanner: cannot read the traffic log " << commandLine.scrubPath << "\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const ScannerConfig& config = commandLine.description.config;
  const ScrubbedLog scrubbed =
      scrubFieldLog(text.str(), ScrubSettings{config.kind, config.serial, commandLine.keptModelPrefix});
  std::cout << scrubbed.text << std::flush;
  for (const auto& [value, replacement] : scrubbed.replaced) {
    std::cerr << "scrubbed: " << value << " -> " << replacement << "\n";
  }
  return std::cout ? 0 : 1;
}

int waitForStopSignal(const sigset_t& stopSignals) {
  int signal = 0;
  sigwait(&stopSignals, &signal);
  return signal;
}

// Stops the scanner and writes its recording when one is asked for, with the error that ended
// the run (empty when the stop signal did). Returns the exit status.
int finish(VirtualScanner& scanner, const std::string& recordingPath, const std::string& error) {
  scanner.stop();
  int status = 0;
  if (!error.empty()) {
    std::cerr << "virtual-scanner: " << error << "\n";
    status = 1;
  }
  if (recordingPath.empty()) return status;
  Recording recording = scanner.recording();
  recording.error = error;
  if (const std::string failed = writeRecording(recording, recordingPath); !failed.empty()) {
    std::cerr << "virtual-scanner: " << failed << "\n";
    return 1;
  }
  return status;
}

// Plays the scanner until the stop signal. Every way out goes through finish(), so that the
// recording is written also when the run ends on an error.
int playScanner(const CommandLine& commandLine, const sigset_t& stopSignals) {
  const ScannerDescription& description = commandLine.description;
  VirtualScanner scanner(description.config);
  std::string error;
  try {
    for (const Rule& rule : description.rules) scanner.addRule(rule);
    error = installResponder(commandLine, scanner);
    if (error.empty()) error = scanner.start();
    if (error.empty()) {
      printInstructions(scanner, description.scanner, !commandLine.replayPath.empty());
      waitForStopSignal(stopSignals);
    }
  } catch (const std::exception& failure) {
    error = std::string("stopped by an error: ") + failure.what();
  }
  return finish(scanner, description.recordingPath, error);
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine commandLine;
  if (const std::string error = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), commandLine);
      !error.empty()) {
    std::cerr << "virtual-scanner: " << error << "\n" << usageText();
    return 2;
  }
  if (commandLine.help) {
    std::cout << usageText();
    return 0;
  }
  if (!commandLine.scrubPath.empty()) return scrubLog(commandLine);

  // Blocked before any thread starts, so that only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  return playScanner(commandLine, stopSignals);
}
