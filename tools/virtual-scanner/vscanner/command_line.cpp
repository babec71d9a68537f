/*
 * Turns the program's arguments into a CommandLine, returning the first problem as text and an
 * empty string on success. The one OptionParser pass first reads the --description file wherever
 * it stands, so that every other option overrides the description whatever its position, then
 * walks the arguments in order: flags are set at once, and options with a value take the next
 * argument. Some choices are held in the parser and applied only at the end: --hid interfaces
 * replace the description's list, the replay options are checked against --replay, and the
 * scanner-changing options edit whichever scanner the description or --scanner gave.
 */
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <sstream>

#include "vscanner/description.h"
#include "vscanner/hex_text.h"
#include "vscanner/scanner_json.h"

namespace zentup::vscanner {
namespace {

// std::getline yields no trailing empty part, so "a,b," gives two parts while "a,,b" gives three
// with an empty middle one; empty text gives none.
std::vector<std::string> splitAtCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) parts.push_back(part);
  return parts;
}

// PATH,VID,PID,USAGE with numbers in decimal or "0x" hexadecimal.
std::string parseHidOption(const std::string& value, HidInterface& interface) {
  // For example "/dev/hidraw0,0x5E7A,0x7F90,0x4B00" gives four parts; each number is read by
  // numberFromText with 0xFFFF as its limit, which keeps the casts below within std::uint16_t.
  const std::vector<std::string> parts = splitAtCommas(value);
  const std::string error = "--hid takes PATH,VID,PID,USAGE, not \"" + value + "\"";
  if (parts.size() != 4 || parts[0].empty()) return error;
  const auto vendorId = numberFromText(parts[1], 0xFFFF);
  const auto productId = numberFromText(parts[2], 0xFFFF);
  const auto usage = numberFromText(parts[3], 0xFFFF);
  // The interface is written only after all four parts passed, so a failed parse leaves its fields
  // as they were.
  if (!vendorId || !productId || !usage) return error;
  interface.path = parts[0];
  interface.vendorId = static_cast<std::uint16_t>(*vendorId);
  interface.productId = static_cast<std::uint16_t>(*productId);
  interface.usage = static_cast<std::uint16_t>(*usage);
  return "";
}

// The limit 0xFF keeps the cast to std::uint8_t lossless; `target` is left unchanged on error.
std::string parseByteOption(const std::string& name, const std::string& value, std::uint8_t& target) {
  const auto number = numberFromText(value, 0xFF);
  if (!number) return name + " takes a byte value (decimal or 0x..), not \"" + value + "\"";
  target = static_cast<std::uint8_t>(*number);
  return "";
}

class OptionParser {
 public:
  OptionParser(const std::vector<std::string>& arguments, CommandLine& commandLine)
      : arguments_(arguments), commandLine_(commandLine) {}

  // The order matters: the description must be in place before options override it, --hid and the
  // replay checks need every option seen, and the scanner changes need the scanner that either the
  // description or a --scanner anywhere on the line supplied.
  std::string run() {
    if (std::string error = readDescriptionFirst(); !error.empty()) return error;
    for (index_ = 0; index_ < arguments_.size(); ++index_) {
      if (std::string error = option(arguments_[index_]); !error.empty()) return error;
    }
    if (!hidInterfaces_.empty()) commandLine_.description.config.hidInterfaces = hidInterfaces_;
    if (std::string error = checkReplayOptions(); !error.empty()) return error;
    return applyScannerChanges();
  }

 private:
  // Only the first --description is read here; `i + 1 < size` leaves a trailing --description
  // without a value to the main loop, which then reports that it needs a value.
  std::string readDescriptionFirst() {
    for (std::size_t i = 0; i + 1 < arguments_.size(); ++i) {
      if (arguments_[i] == "--description") return readDescriptionFile(arguments_[i + 1], commandLine_.description);
    }
    return "";
  }

  // Flags are matched first because they take no value; every other name must appear in
  // takeValue's list or is refused there.
  std::string option(const std::string& name) {
    ScannerConfig& config = commandLine_.description.config;
    if (name == "--help" || name == "-h") {
      commandLine_.help = true;
      return "";
    }
    if (name == "--block-check") {
      config.serial.blockCheck = true;
      return "";
    }
    if (name == "--silent") {
      silent_ = true;
      return "";
    }
    if (name == "--instant-ack") {
      instantAck_ = true;
      return "";
    }
    if (name == "--alternative-transfer") {
      alternativeTransfer_ = true;
      return "";
    }
    if (name == "--service-port") {
      config.servicePort = true;
      return "";
    }
    if (name == "--hid-tcp") {
      config.hidTcp = true;
      return "";
    }
    // strict_ is kept beside replay.strict so that checkReplayOptions can refuse --strict without
    // --replay.
    if (name == "--strict") {
      commandLine_.replay.strict = true;
      strict_ = true;
      return "";
    }
    std::string value;
    // takeValue moves index_ onto the value, so the loop's ++index_ then lands on the next option.
    if (std::string error = takeValue(name, value); !error.empty()) return error;
    // The file was already read by readDescriptionFirst; here only its value is skipped.
    if (name == "--description") return "";
    if (name == "--link") return linkOption(value);
    if (name == "--prefix") return parseByteOption(name, value, config.serial.prefix);
    if (name == "--suffix") return parseByteOption(name, value, config.serial.suffix);
    if (name == "--baud") return baudOption(value);
    if (name == "--socket") {
      config.socketPath = value;
      return "";
    }
    if (name == "--recording") {
      commandLine_.description.recordingPath = value;
      return "";
    }
    if (name == "--scanner") return scannerOption(value);
    if (name == "--replay") {
      commandLine_.replayPath = value;
      return "";
    }
    if (name == "--replay-speed") return speedOption(value);
    if (name == "--scrub") {
      commandLine_.scrubPath = value;
      return "";
    }
    if (name == "--keep-model") {
      std::optional<unsigned long> kept;
      if (std::string error = numberOption(name, value, 64, kept); !error.empty()) return error;
      // Dereferencing is sound because numberOption returned no error, which means `kept` holds a
      // number of at most 64.
      commandLine_.keptModelPrefix = *kept;
      return "";
    }
    // The limits bound each value: at most 1000 SYN answers, and delays of at most 3600000 ms, one
    // hour.
    if (name == "--syn") return numberOption(name, value, 1000, synCount_);
    if (name == "--answer-delay") return numberOption(name, value, 3600000, answerDelayMs_);
    if (name == "--restart-delay") return numberOption(name, value, 3600000, restartDelayMs_);
    if (name == "--vanish-at-record") return vanishOption(value);
    if (name == "--hid") {
      HidInterface interface;
      // The interface is pushed before it is parsed; on a parse error the whole run stops, so a
      // half-filled entry is never used.
      hidInterfaces_.push_back(interface);
      return parseHidOption(value, hidInterfaces_.back());
    }
    return "unknown option " + name;
  }

  // Any next argument is taken as the value, even one starting with "--": "--link --silent" makes
  // "--silent" the link kind, which linkOption then refuses.
  std::string takeValue(const std::string& name, std::string& value) {
    static const std::vector<std::string> withValue{"--description", "--link", "--prefix", "--suffix", "--baud",
                                                    "--socket",      "--recording", "--hid",    "--scanner",
                                                    "--syn",         "--answer-delay", "--restart-delay",
                                                    "--vanish-at-record", "--replay",  "--replay-speed",
                                                    "--scrub",       "--keep-model"};
    bool known = false;
    for (const std::string& each : withValue) known = known || each == name;
    if (!known) return "unknown option " + name;
    // True when the option is the last argument, leaving no value to take.
    if (index_ + 1 >= arguments_.size()) return name + " needs a value";
    value = arguments_[++index_];
    return "";
  }

  std::string linkOption(const std::string& value) {
    const auto kind = linkKindFromName(value);
    if (!kind) return "unknown link kind \"" + value + "\"";
    commandLine_.description.config.kind = *kind;
    return "";
  }

  std::string baudOption(const std::string& value) {
    // Speeds up to 10000000 are accepted; the limit keeps the cast to int in range.
    const auto baud = numberFromText(value, 10000000);
    if (!baud) return "--baud takes a number, not \"" + value + "\"";
    commandLine_.description.config.serial.baudRate = static_cast<int>(*baud);
    return "";
  }

  // std::stod throws on text with no number and on overflow; `used` catches trailing text such as
  // "1.5x", !(speed >= 0) refuses negatives and NaN, and isfinite refuses "inf"; so "0.5" passes
  // and "-1" fails.
  std::string speedOption(const std::string& value) {
    const std::string error = "--replay-speed takes a number of 0 or more, not \"" + value + "\"";
    std::size_t used = 0;
    double speed = -1;
    try {
      speed = std::stod(value, &used);
    } catch (const std::exception&) {
      return error;
    }
    if (used != value.size() || !(speed >= 0) || !std::isfinite(speed)) return error;
    commandLine_.replay.speed = speed;
    speedGiven_ = true;
    return "";
  }

  // Zero parses within the limit but is refused, since record numbers count from 1.
  std::string vanishOption(const std::string& value) {
    if (std::string error = numberOption("--vanish-at-record", value, 10000000, vanishAtRecord_); !error.empty()) {
      return error;
    }
    return *vanishAtRecord_ > 0 ? "" : "--vanish-at-record takes a record number from 1, not \"" + value + "\"";
  }

  // Run after every option, so --strict may come before --replay on the line.
  std::string checkReplayOptions() const {
    if (commandLine_.replayPath.empty() && (strict_ || speedGiven_)) return "--strict and --replay-speed need --replay";
    return "";
  }

  // The file is read into a local first, so a failing file leaves any scanner already set
  // untouched; a later --scanner replaces an earlier one whole.
  std::string scannerOption(const std::string& path) {
    ScannerBehaviour behaviour;
    if (std::string error = readScannerFile(path, behaviour); !error.empty()) return error;
    commandLine_.description.scanner = std::move(behaviour);
    return "";
  }

  // On failure `target` is left empty as well as the error returned.
  static std::string numberOption(const std::string& name, const std::string& value, unsigned long limit,
                                  std::optional<unsigned long>& target) {
    target = numberFromText(value, limit);
    return target ? "" : name + " takes a number up to " + std::to_string(limit) + ", not \"" + value + "\"";
  }

  // --syn, --answer-delay, --silent and the update options change the scanner, wherever it
  // came from.
  std::string applyScannerChanges() {
    // With none of these options given, no scanner is needed and nothing changes.
    if (!synCount_ && !answerDelayMs_ && !silent_ && !restartDelayMs_ && !instantAck_ && !alternativeTransfer_ &&
        !vanishAtRecord_) {
      return "";
    }
    std::optional<ScannerBehaviour>& scanner = commandLine_.description.scanner;
    if (!scanner) {
      return "--syn, --answer-delay, --silent, --restart-delay, --instant-ack, --alternative-transfer and "
             "--vanish-at-record need a scanner (--scanner or \"scanner\" in the description)";
    }
    // Ahead of the description's scripted answers, so that it wins for its record.
    if (vanishAtRecord_) {
      // For example, --vanish-at-record 5 puts an entry for record 5 at the front, before any
      // entry for record 5 that the description gave.
      std::vector<ScriptedRecordAnswer>& answers = scanner->update.recordAnswers;
      const int record = static_cast<int>(*vanishAtRecord_);
      answers.insert(answers.begin(), ScriptedRecordAnswer{record, RecordAnswer::Vanish, 1});
    }
    // The casts to int are within range thanks to the limits of 1000 and 3600000 checked when the
    // options were read.
    if (synCount_) scanner->synCount = static_cast<int>(*synCount_);
    if (answerDelayMs_) scanner->answerDelay = std::chrono::milliseconds(*answerDelayMs_);
    if (silent_) scanner->silent = true;
    if (restartDelayMs_) scanner->update.restartDelay = std::chrono::milliseconds(*restartDelayMs_);
    if (instantAck_) scanner->update.instantAck = true;
    if (alternativeTransfer_) scanner->update.alternativeTransfer = true;
    return "";
  }

  // Held by reference: the parser must not outlive the arguments it was given, as
  // parseCommandLine's temporary parser does not.
  const std::vector<std::string>& arguments_;
  CommandLine& commandLine_;
  // Shared by run's loop and takeValue, which advances it past each value.
  std::size_t index_ = 0;
  // Collected apart from the description so that any --hid replaces the description's interfaces
  // instead of adding to them.
  std::vector<HidInterface> hidInterfaces_;
  // Optionals tell "not given" from zero: --syn 0 still counts as given, so it needs a scanner and
  // sets synCount to 0.
  std::optional<unsigned long> synCount_;
  std::optional<unsigned long> answerDelayMs_;
  std::optional<unsigned long> restartDelayMs_;
  std::optional<unsigned long> vanishAtRecord_;
  bool silent_ = false;
  bool instantAck_ = false;
  bool alternativeTransfer_ = false;
  bool strict_ = false;
  bool speedGiven_ = false;
};

}  // namespace

// On an error `commandLine` may already be partly filled by the options before it.
std::string parseCommandLine(const std::vector<std::string>& arguments, CommandLine& commandLine) {
  return OptionParser(arguments, commandLine).run();
}

// Names each option that option() accepts; -h is accepted as well but not listed.
std::string usageText() {
  return "Usage: virtual-scanner [options]\n"
         "Plays a scanner on a pseudo-terminal (serial kinds) or on HID interfaces reached through\n"
         "the HID interposer (USB-OEM), answers by rules and then as the described scanner, and\n"
         "records every byte it receives.\n"
         "\n"
         "  --description FILE  JSON description (link, affixes, HID interfaces, rules, recording,\n"
         "                      scanner); the other options override it\n"
         "  --link KIND         RS-232, USB/COM, SC/RS-232, SC-COM, SERVICEPORT or USB-OEM (default RS-232)\n"
         "  --prefix BYTE       single-cable prefix, decimal or 0x.. (default 0x02)\n"
         "  --suffix BYTE       single-cable suffix (default 0x03)\n"
         "  --block-check       single-cable frames carry a block check byte\n"
         "  --baud N            the only line speed understood (default: any)\n"
         "  --hid PATH,VID,PID,USAGE\n"
         "                      a HID interface (repeatable; default: 0x5E7A/0x7F90 with usages\n"
         "                      0x4B00 and 0xA000)\n"
         "  --socket PATH       socket of the HID interposer (default: a fresh one in the temporary folder)\n"
         "  --hid-tcp           USB-OEM: also serve the HID interfaces on a TCP port of 127.0.0.1\n"
         "                      (for the hidapi stand-in of the Windows program under Wine)\n"
         "  --service-port      USB-OEM: also a ServicePort pseudo-terminal that takes the raw blocks\n"
         "                      of the alternative transfer\n"
         "  --recording FILE    where to write the recording when stopped\n"
         "  --scanner FILE      JSON scanner object: the Information, Health and Statistics answers,\n"
         "                      attached devices, resets (replaces the description's \"scanner\")\n"
         "  --syn N             answer the first N version queries and resets with SYN\n"
         "  --answer-delay MS   send every answer of the scanner MS milliseconds after its request\n"
         "  --silent            never answer Information, Health, Statistics or the version query\n"
         "  --restart-delay MS  after the reset that ends an update, answer nothing for MS milliseconds\n"
         "                      (default 200)\n"
         "  --instant-ack       acknowledge every update record at once, without checking it\n"
         "  --vanish-at-record N\n"
         "                      take update record N, then go away as an unplugged scanner does: close\n"
         "                      the pseudo-terminal (or every HID connection) while its answer is due\n"
         "  --alternative-transfer\n"
         "                      USB-OEM: offer the alternative transfer when asked\n"
         "  --replay LOG        play the scanner's side of the run a zentup traffic log recorded (the\n"
         "                      link's settings come from --link, --description or --scanner)\n"
         "  --strict            with --replay: answer nothing more after the first write that differs\n"
         "  --replay-speed F    with --replay: multiply the recorded gaps by F (0: answer at once;\n"
         "                      default 1)\n"
         "  --scrub LOG         write the traffic log LOG to standard output with the scanner's model\n"
         "                      number, serial number and USB ids replaced by invented ones, check\n"
         "                      bytes recomputed (--link and the affixes say how it is framed), and stop\n"
         "  --keep-model N      with --scrub: keep the first N characters of the model number (default 4)\n"
         "  --help              this text\n"
         "\n"
         "Runs until SIGINT or SIGTERM.\n";
}

}  // namespace zentup::vscanner
