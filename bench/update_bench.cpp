// A whole update as a person runs it: the zentup program updates the virtual scanner with a
// payload of 20,000 records, the scanner acknowledging every record at once. On RS-232 (the
// default) the payload is an S-record file sent over a pseudo-terminal (RS232Scanner profile,
// -c); on USB-OEM (--link USB-OEM) it is a ".DAT" file sent to the flash endpoint through the
// preloaded HID interposer (HandheldUsb profile). In the same run a raw client sends the same
// record bytes to the same scanner, one at a time, each after the ACK of the one before.
// Reports the records per second of both transfers (taken from the scanner's recording, so
// both are measured the same way), the processor time of the zentup process and its peak
// memory. The two take turns for a few rounds and the medians are compared, since a busy
// machine slows single rounds down by a third and more.
//
//   build/bin/zentup_update_bench [--link RS-232|USB-OEM] [--records N] [--time-scale PERCENT]
//                                 [--rounds N] [--program PATH] [--compare PATH] [--replay 1]
//
// zentup runs from a private copy with its own Configuration/ (properties.json with
// "dev.time_scale_percent", default 1, so that the fixed pauses around the transfer are
// short) and `-v 0`; --program copies another zentup binary instead of this build's, and
// --compare runs a second binary too (an earlier build), its rounds taking turns with the
// first one's, so that a busy machine slows both alike. Exit status 0 when zentup updated
// the scanner in every round, 1 otherwise.
//
// --replay 1: in each round zentup runs a second time, against the replay of its first run's
// traffic log at speed 0 (tools/virtual-scanner/vscanner/replay_responder.h), and the two
// runs are compared: the replay should take no longer than the run it plays back. The
// scanner then checks every record (no instant acknowledgement), as in the tests.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vscanner/description.h"
#include "vscanner/field_log.h"
#include "vscanner/hid_wire.h"
#include "vscanner/replay_responder.h"
#include "vscanner/scanner_responder.h"
#include "vscanner/srecord.h"
#include "vscanner/virtual_scanner.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace zentup::vscanner;
using zentup::Bytes;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRecordDataSize = 32;
constexpr auto kRestartDelay = std::chrono::milliseconds(20);

struct Settings {
  bool usbOem = false;
  int records = 20000;
  int timeScalePercent = 1;
  int rounds = 5;
  std::string program = ZENTUP_BINARY_PATH;
  std::string compare;  // a second program whose rounds take turns with the first one's
  bool replay = false;  // zentup runs again against the replay of its traffic log
};

bool parseArguments(int argc, char** argv, Settings& settings) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string text = argv[i + 1];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--link" && (text == "RS-232" || text == "USB-OEM")) {
      settings.usbOem = text == "USB-OEM";
    } else if (name == "--program" && !text.empty()) {
      settings.program = text;
    } else if (name == "--compare" && !text.empty()) {
      settings.compare = text;
    } else if (name == "--records" && value >= 3) {
      settings.records = value;
    } else if (name == "--time-scale" && value >= 0) {
      settings.timeScalePercent = value;
    } else if (name == "--rounds" && value >= 1) {
      settings.rounds = value;
    } else if (name == "--replay" && (text == "0" || text == "1")) {
      settings.replay = text == "1";
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

// A private copy of the program: <root>/bin/zentup, its Configuration/ with the time scale.
class ProgramCopy {
 public:
  ProgramCopy(const std::string& program, int timeScalePercent) {
    char pattern[] = "/tmp/zentup-update-bench-XXXXXX";
    root_ = ::mkdtemp(pattern);
    fs::create_directories(root_ / "bin" / "logs");
    fs::create_directories(root_ / "data");
    fs::copy_file(program, binary());
    fs::copy(ZENTUP_CONFIGURATION_DIR, root_ / "bin" / "Configuration", fs::copy_options::recursive);
    scaleTime(timeScalePercent);
  }
  ~ProgramCopy() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path root() const { return root_; }
  fs::path binary() const { return root_ / "bin" / "zentup"; }

 private:
  void scaleTime(int percent) {
    const fs::path path = root_ / "bin" / "Configuration" / "properties.json";
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    const std::string key = "\"time_scale_percent\": ";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return;
    const std::size_t end = text.find_first_not_of("0123456789", at + key.size());
    text.replace(at + key.size(), end - at - key.size(), std::to_string(percent));
    std::ofstream(path, std::ios::trunc) << text;
  }

  fs::path root_;
};

// S0 with the SoftwareID marker and the identity, data records, S7; each line CR LF.
std::vector<std::string> payloadLines(int count) {
  const std::string s0Data = "\x04\x1D\x73 REV=4713 APID=HQ73APP-0413";
  std::vector<std::string> lines{makeSRecord('0', 0, Bytes(s0Data.begin(), s0Data.end()))};
  Bytes data(kRecordDataSize);
  for (int i = 0; i < count - 2; ++i) {
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(i * 31 + k * 7);
    lines.push_back(makeSRecord('3', 0x00020000u + static_cast<std::uint32_t>(i) * kRecordDataSize, data));
  }
  lines.push_back(makeSRecord('7', 0x00020000u, {}));
  return lines;
}

// The record bytes each transfer sends after its link's framing: an S-record line and its
// carriage return on RS-232; on USB-OEM a ".DAT" record (the count of the bytes after its
// four header bytes, three zero bytes, the S-record line, CR LF).
Bytes serialRecord(const std::string& line) {
  Bytes record(line.begin(), line.end());
  record.push_back('\r');
  return record;
}

Bytes datRecord(const std::string& line) {
  Bytes record;
  record.reserve(line.size() + 6);
  record.push_back(static_cast<std::uint8_t>(line.size() + 2));
  record.insert(record.end(), 3, 0);
  record.insert(record.end(), line.begin(), line.end());
  record.push_back('\r');
  record.push_back('\n');
  return record;
}

// The first S-record of a ".DAT" payload names its file; the identity is in the second.
std::vector<std::string> datLines(int count) {
  const std::string name = "bench.DAT";
  std::vector<std::string> lines = payloadLines(count - 1);
  lines.insert(lines.begin(), makeSRecord('0', 0, Bytes(name.begin(), name.end())));
  return lines;
}

// What the file holds: the S-record lines with CR LF, or for USB-OEM the product id of the
// described scanner and "0001" in front of the ".DAT" records.
void writePayload(const fs::path& path, const std::vector<Bytes>& records, const std::string& datPrefix) {
  std::ofstream out(path, std::ios::binary);
  out << datPrefix;
  for (const Bytes& record : records) {
    out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
    if (datPrefix.empty()) out << '\n';
  }
}

struct ProcessRun {
  int status = -1;
  double userSeconds = 0;
  double systemSeconds = 0;
  long peakKilobytes = 0;
  double wallSeconds = 0;
};

double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

// The process's peak resident memory so far ("VmHWM", KiB); 0 once it has exited.
long highWaterMark(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// The peak resident memory of the running program, looked at every 5 ms until it exits.
// (The resource usage that wait4 reports cannot serve: its peak includes the memory of
// this process, whose address space the spawned child shares until it runs the program.)
long peakWhileRunning(pid_t pid) {
  const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  long peak = 0;
  for (;;) {
    peak = std::max(peak, highWaterMark(pid));
    pollfd done{exited, POLLIN, 0};
    if (exited < 0 || ::poll(&done, 1, 5) != 0) break;
  }
  if (exited >= 0) ::close(exited);
  return peak;
}

// Runs the program with its output in files beside it; the process's own resource usage.
ProcessRun runProgram(const ProgramCopy& copy, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& extraEnvironment) {
  std::vector<std::string> all{copy.binary().string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& each : all) argv.push_back(each.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** each = environ; *each != nullptr; ++each) {
    const std::string entry = *each;
    if (entry.rfind("ZENTUP_", 0) != 0 && entry.rfind("LD_PRELOAD=", 0) != 0) environment.push_back(entry);
  }
  environment.push_back("ZENTUP_DATA_FOLDER=" + (copy.root() / "data").string());
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> envp;
  for (std::string& each : environment) envp.push_back(each.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (copy.root() / "out.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (copy.root() / "err.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ProcessRun run;
  const auto started = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  run.peakKilobytes = peakWhileRunning(pid);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.userSeconds = seconds(usage.ru_utime);
  run.systemSeconds = seconds(usage.ru_stime);
  return run;
}

// The program's side of the port, as raw as zentup sets it up.
class RawClient {
 public:
  explicit RawClient(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    termios settings{};
    ::tcgetattr(fd_, &settings);
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    ::tcsetattr(fd_, TCSANOW, &settings);
    ::tcflush(fd_, TCIOFLUSH);
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Sends each record and waits for its one-byte answer; the number of records acknowledged.
  int sendAll(const std::vector<Bytes>& records) {
    int acknowledged = 0;
    for (const Bytes& record : records) {
      if (::write(fd_, record.data(), record.size()) != static_cast<ssize_t>(record.size())) break;
      pollfd readable{fd_, POLLIN, 0};
      std::uint8_t answer = 0;
      if (::poll(&readable, 1, 5000) <= 0 || ::read(fd_, &answer, 1) != 1) break;
      if (answer == 0x06) ++acknowledged;
    }
    return acknowledged;
  }

 private:
  int fd_;
};

// The HID interposer's side of the flash endpoint, spoken directly on the scanner's socket:
// each record is one Write message (report ID 00, the record header 00 00 02 00, the
// record) answered by one input report whose first byte 03 is the ACK.
class RawHidClient {
 public:
  RawHidClient(const std::string& socketPath, const std::string& interfacePath)
      : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
    const Bytes path(interfacePath.begin(), interfacePath.end());
    wire::Message opened;
    open_ = sendMessage(wire::MessageType::Open, path) && receiveMessage(opened) &&
            opened.type == wire::MessageType::Opened && !opened.body.empty() && opened.body[0] == 1;
  }
  ~RawHidClient() { ::close(fd_); }
  RawHidClient(const RawHidClient&) = delete;
  RawHidClient& operator=(const RawHidClient&) = delete;

  int sendAll(const std::vector<Bytes>& records) {
    int acknowledged = 0;
    Bytes report;
    wire::Message answer;
    for (const Bytes& record : records) {
      if (!open_) break;
      report.assign({0x00, 0x00, 0x00, 0x02, 0x00});
      report.insert(report.end(), record.begin(), record.end());
      if (!sendMessage(wire::MessageType::Write, report) || !receiveMessage(answer)) break;
      if (answer.type == wire::MessageType::Report && !answer.body.empty() && answer.body[0] == 0x03) {
        ++acknowledged;
      }
    }
    return acknowledged;
  }

 private:
  bool sendMessage(wire::MessageType type, const Bytes& body) {
    const Bytes message = wire::encodeMessage(type, body);
    return ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
  }

  bool receiveExactly(std::uint8_t* data, std::size_t size) {
    for (std::size_t got = 0; got < size;) {
      pollfd readable{fd_, POLLIN, 0};
      if (::poll(&readable, 1, 5000) <= 0) return false;
      const ssize_t count = ::recv(fd_, data + got, size - got, 0);
      if (count <= 0) return false;
      got += static_cast<std::size_t>(count);
    }
    return true;
  }

  bool receiveMessage(wire::Message& message) {
    std::uint8_t header[wire::kHeaderSize];
    if (!receiveExactly(header, sizeof header)) return false;
    const std::size_t size = (static_cast<std::size_t>(header[1]) << 24) | (static_cast<std::size_t>(header[2]) << 16) |
                             (static_cast<std::size_t>(header[3]) << 8) | header[4];
    if (size > wire::kMaxBodySize) return false;
    message.type = static_cast<wire::MessageType>(header[0]);
    message.body.resize(size);
    return receiveExactly(message.body.data(), size);
  }

  int fd_;
  bool open_ = false;
};

struct Transfer {
  std::size_t records = 0;
  double seconds = 0;
  double perSecond() const { return seconds > 0 ? static_cast<double>(records - 1) / seconds : 0; }
};

// An S-record line on RS-232; the record header 00 00 02 00 on USB-OEM.
bool isRecordRequest(const Bytes& bytes, bool usbOem) {
  if (usbOem) return bytes.size() > 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0x02 && bytes[3] == 0;
  return bytes.size() >= 2 && bytes[0] == 'S';
}

// The record requests on the link from request `from` on: their count and the time from
// the first one's arrival to the last one's.
Transfer transferIn(const Recording& recording, const std::string& link, bool usbOem, std::size_t from,
                    std::size_t to) {
  Transfer transfer;
  const LinkRecording* seen = recording.link(link);
  if (seen == nullptr) return transfer;
  std::chrono::milliseconds first{-1};
  std::chrono::milliseconds last{0};
  for (std::size_t i = from; i < std::min(to, seen->requests.size()); ++i) {
    const RecordedRequest& request = seen->requests[i];
    if (!isRecordRequest(request.bytes, usbOem)) continue;
    if (first.count() < 0) first = request.at;
    last = request.at;
    ++transfer.records;
  }
  transfer.seconds = std::chrono::duration<double>(last - first).count();
  return transfer;
}

std::size_t requestCount(const VirtualScanner& scanner, const std::string& link) {
  const Recording recording = scanner.recording();
  const LinkRecording* seen = recording.link(link);
  return seen == nullptr ? 0 : seen->requests.size();
}

// What one round needs of the link: the payload file, the records as the raw client sends
// them, and the link on which the records arrive.
struct Bench {
  Settings settings;
  fs::path payload;
  std::vector<Bytes> records;
};

std::string flashInterfacePath(const VirtualScanner& scanner) {
  for (const HidInterface& interface : scanner.config().hidInterfaces) {
    if (interface.usage == kFlashUsage) return interface.path;
  }
  return {};
}

struct Round {
  ProcessRun run;
  bool installed = false;
  Transfer program;
  Transfer raw;
  ProcessRun replayRun;  // --replay: zentup against the replay of `run`'s traffic log
  Transfer replayed;
};

int rawTransfer(const Bench& bench, const VirtualScanner& scanner, const std::string& link) {
  if (bench.settings.usbOem) return RawHidClient(scanner.socketPath(), link).sendAll(bench.records);
  return RawClient(link).sendAll(bench.records);
}

// The arguments of zentup's update on the scanner's link, and the environment it needs.
struct Invocation {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
};

Invocation updateInvocation(const VirtualScanner& scanner, const Bench& bench) {
  if (bench.settings.usbOem) {
    return {{"-a", "HandheldUsb", "-f", bench.payload.string(), "-v", "0"},
            {std::string("LD_PRELOAD=") + ZENTUP_HID_INTERPOSER_PATH,
             std::string(wire::kSocketVariable) + "=" + scanner.socketPath()}};
  }
  return {{"-a", "RS232Scanner", "-c", scanner.devicePath(), "-f", bench.payload.string(), "-v", "0"}, {}};
}

std::string recordLink(const VirtualScanner& scanner, const Bench& bench) {
  return bench.settings.usbOem ? flashInterfacePath(scanner) : scanner.devicePath();
}

// The traffic logs of the copy's runs: removed before a run, so that the one left after it
// is that run's.
std::vector<fs::path> trafficLogs(const ProgramCopy& copy) {
  std::vector<fs::path> logs;
  for (const auto& entry : fs::directory_iterator(copy.root() / "bin" / "logs")) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 11 && name.rfind("orblog", 0) == 0 && name.substr(7) == ".txt") logs.push_back(entry.path());
  }
  return logs;
}

void removeTrafficLogs(const ProgramCopy& copy) {
  for (const fs::path& log : trafficLogs(copy)) fs::remove(log);
}

// zentup again, against the replay at speed 0 of the traffic log its run just left.
void replayRound(const ScannerDescription& description, const ProgramCopy& copy, const Bench& bench, Round& round) {
  const std::vector<fs::path> logs = trafficLogs(copy);
  FieldLog log;
  if (logs.size() != 1 || !readFieldLogFile(logs.front().string(), log).empty()) {
    std::cerr << "no traffic log of the run to replay\n";
    return;
  }
  VirtualScanner scanner(description.config);
  auto replay = std::make_shared<ReplayResponder>(std::move(log), ReplaySettings{false, 0.0});
  scanner.setResponder(replay);
  if (const std::string error = scanner.start(); !error.empty()) {
    std::cerr << error << "\n";
    return;
  }
  const Invocation invocation = updateInvocation(scanner, bench);
  round.replayRun = runProgram(copy, invocation.arguments, invocation.environment);
  scanner.stop();
  if (round.replayRun.status != round.run.status || !replay->replayDifferences().empty()) {
    std::cerr << "the replay did not end as the run did: exit " << round.replayRun.status << ", "
              << replay->replayDifferences().size() << " differences\n";
  }
  round.replayed = transferIn(scanner.recording(), recordLink(scanner, bench), bench.settings.usbOem, 0, SIZE_MAX);
}

// On a scanner of its own: zentup's update, then the raw client's transfer of the same
// records.
Round runRound(const ScannerDescription& description, const ProgramCopy& copy, const Bench& bench) {
  Round round;
  VirtualScanner scanner(description.config);
  scanner.setResponder(makeScannerResponder(*description.scanner, scanner.config()));
  if (const std::string error = scanner.start(); !error.empty()) {
    std::cerr << error << "\n";
    return round;
  }
  const bool usbOem = bench.settings.usbOem;
  const std::string link = recordLink(scanner, bench);
  removeTrafficLogs(copy);
  const Invocation invocation = updateInvocation(scanner, bench);
  round.run = runProgram(copy, invocation.arguments, invocation.environment);
  round.installed = scanner.firmware().installed;
  const std::size_t middle = requestCount(scanner, link);
  if (round.run.status != 3 || !round.installed) {
    std::ifstream err(copy.root() / "err.txt");
    std::cerr << "zentup did not update the scanner:\n" << err.rdbuf() << "\n";
  }
  std::this_thread::sleep_for(kRestartDelay * 2);
  const int acknowledged = rawTransfer(bench, scanner, link);
  if (acknowledged != static_cast<int>(bench.records.size())) {
    std::cerr << "raw client: only " << acknowledged << " records acknowledged\n";
  }
  scanner.stop();
  const Recording recording = scanner.recording();
  round.program = transferIn(recording, link, usbOem, 0, middle);
  round.raw = transferIn(recording, link, usbOem, middle, SIZE_MAX);
  if (bench.settings.replay) replayRound(description, copy, bench, round);
  return round;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The runs against the replays beside the runs they played back.
void reportReplay(const std::vector<Round>& rounds) {
  std::vector<double> original, replayed, originalTransfer, replayedTransfer;
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    const Round& round = rounds[i];
    std::printf("round %zu: replay at speed 0: zentup exit %d, %.2f s in all; transfer %zu records in %.3f s\n", i + 1,
                round.replayRun.status, round.replayRun.wallSeconds, round.replayed.records, round.replayed.seconds);
    original.push_back(round.run.wallSeconds);
    replayed.push_back(round.replayRun.wallSeconds);
    originalTransfer.push_back(round.program.seconds);
    replayedTransfer.push_back(round.replayed.seconds);
  }
  std::printf("median run against the scanner: %.2f s (transfer %.3f s)\n", median(original), median(originalTransfer));
  std::printf("median run against its replay:   %.2f s (transfer %.3f s)\n", median(replayed), median(replayedTransfer));
  std::printf("replay / run: %.0f %% (target: at most 100 %%)\n",
              median(original) > 0 ? median(replayed) / median(original) * 100 : 0);
}

void report(const Settings& settings, const std::string& binary, const std::vector<Round>& rounds) {
  std::printf("%s\n", binary.c_str());
  std::vector<double> program, raw, cpu, wall;
  long peak = 0;
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    const Round& round = rounds[i];
    std::printf("round %zu: zentup exit %d (%s), %.2f s in all; transfer %zu records in %.3f s = %.0f records/s; "
                "raw client %zu records in %.3f s = %.0f records/s\n",
                i + 1, round.run.status, round.installed ? "installed" : "NOT installed", round.run.wallSeconds,
                round.program.records, round.program.seconds, round.program.perSecond(), round.raw.records,
                round.raw.seconds, round.raw.perSecond());
    program.push_back(round.program.perSecond());
    raw.push_back(round.raw.perSecond());
    cpu.push_back(round.run.userSeconds + round.run.systemSeconds);
    wall.push_back(round.run.wallSeconds);
    peak = std::max(peak, round.run.peakKilobytes);
  }
  const double ratio = median(raw) > 0 ? median(program) / median(raw) : 0;
  std::printf("median zentup transfer:     %8.0f records/s\n", median(program));
  std::printf("median raw client transfer: %8.0f records/s\n", median(raw));
  // The RS-232 target; the USB-OEM raw client skips hidapi and the interposer altogether.
  if (settings.usbOem) {
    std::printf("zentup / raw client: %.0f %%\n", ratio * 100);
  } else {
    std::printf("zentup / raw client: %.0f %% (target: at least 85 %%)\n", ratio * 100);
  }
  std::printf("zentup processor time (median): %.3f s for a run of %.2f s\n", median(cpu), median(wall));
  if (settings.replay) reportReplay(rounds);
  std::printf("zentup peak memory (largest VmHWM): %.1f MiB\n", static_cast<double>(peak) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parseArguments(argc, argv, settings)) {
    std::cerr << "usage: zentup_update_bench [--link RS-232|USB-OEM] [--records N (at least 3)] "
                 "[--time-scale PERCENT] [--rounds N] [--program PATH] [--compare PATH] [--replay 1]\n";
    return 2;
  }
  ScannerDescription description;
  const std::string scannerFile = std::string(ZENTUP_SOURCE_DIR) + "/tools/virtual-scanner/scanners/handheld-7300q-lt.json";
  if (const std::string error = readDescriptionFile(scannerFile, description); !error.empty()) {
    std::cerr << error << "\n";
    return 2;
  }
  description.config.kind = settings.usbOem ? LinkKind::UsbOem : LinkKind::Rs232;
  description.scanner->update.instantAck = !settings.replay;
  description.scanner->update.restartDelay = kRestartDelay;

  ProgramCopy copy(settings.program, settings.timeScalePercent);
  Bench bench{settings, copy.root() / (settings.usbOem ? "bench.DAT" : "bench.S37"), {}};
  std::string datPrefix;
  if (settings.usbOem) {
    char productId[8];
    std::snprintf(productId, sizeof productId, "%04X", description.config.hidInterfaces.front().productId);
    datPrefix = std::string(productId) + "0001";
    for (const std::string& line : datLines(settings.records)) bench.records.push_back(datRecord(line));
  } else {
    for (const std::string& line : payloadLines(settings.records)) bench.records.push_back(serialRecord(line));
  }
  writePayload(bench.payload, bench.records, datPrefix);

  std::unique_ptr<ProgramCopy> compared;
  if (!settings.compare.empty()) compared = std::make_unique<ProgramCopy>(settings.compare, settings.timeScalePercent);
  std::vector<Round> rounds;
  std::vector<Round> comparedRounds;
  bool updated = true;
  const auto updatedIn = [](const Round& round) { return round.run.status == 3 && round.installed; };
  for (int i = 0; i < settings.rounds; ++i) {
    rounds.push_back(runRound(description, copy, bench));
    updated = updated && updatedIn(rounds.back());
    if (!compared) continue;
    comparedRounds.push_back(runRound(description, *compared, bench));
    updated = updated && updatedIn(comparedRounds.back());
  }
  std::printf("payload: %d %s, %s, time scale %d %%\n", settings.records,
              settings.usbOem ? "\".DAT\" records, USB-OEM through the HID interposer"
                              : "S-records, RS-232 over a pseudo-terminal",
              settings.replay ? "every record checked" : "instant acknowledgement", settings.timeScalePercent);
  report(settings, settings.program, rounds);
  if (compared) report(settings, settings.compare, comparedRounds);
  return updated ? 0 : 1;
}
