// Throughput of the ServicePort bulk transfer: a payload file streamed in packets of
// 200000-byte blocks through DeviceUpdater's bulk transfer, against a raw client sending
// the same packets over the same kind of link, to the same peer, in the same run. The peer
// (the master side of a pseudo-terminal) acknowledges every packet as soon as it has it.
//
//   build/bin/zentup_service_port_bench [--benchmark_filter=...]
//
// Each iteration runs one raw transfer and one transfer through the updater, in turn (the
// order alternating), so both see the same load. Reported per payload size (megabytes, the argument): the
// best of the iterations for each ("raw_MBps", "stream_MBps"), their ratio ("stream_vs_raw"), and the peak
// resident memory of the process after the runs ("peak_rss_MB"); the payload sizes run from small to large,
// so an unchanged peak means memory independent of the payload. The developer time scale is at 1 %, so the
// 1000 ms pause after each stream is 10 ms.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "config/property_store.h"
#include "devices/device.h"
#include "logging/process_logs.h"
#include "update/device_updater.h"
#include "update/transfer_modes.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlockSize = 200000;
constexpr std::size_t kHeaderSize = 5;
std::filesystem::path benchFolder;

// The scanner's side: reads packets (81, four length bytes, that many bytes) and answers
// each with 06 at once, except the reset (command 00 1A), which is not answered.
class AcknowledgingPeer {
 public:
  AcknowledgingPeer() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master_);
    unlockpt(master_);
    portPath_ = ptsname(master_);
    termios settings{};
    tcgetattr(master_, &settings);
    cfmakeraw(&settings);
    tcsetattr(master_, TCSANOW, &settings);
    [[maybe_unused]] int piped = pipe2(stopPipe_, O_CLOEXEC);
    thread_ = std::thread([this] { run(); });
  }
  ~AcknowledgingPeer() {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(stopPipe_[1], &byte, 1);
    thread_.join();
    ::close(master_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
  }

  const std::string& portPath() const { return portPath_; }

 private:
  void run() {
    std::vector<std::uint8_t> buffer(256 * 1024);
    while (true) {
      pollfd watched[2] = {{master_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
      if (poll(watched, 2, -1) < 0) continue;
      if (watched[1].revents != 0) return;
      if ((watched[0].revents & POLLIN) == 0) {
        poll(&watched[1], 1, 1);  // no slave side open at the moment
        continue;
      }
      const ssize_t count = ::read(master_, buffer.data(), buffer.size());
      for (ssize_t i = 0; i < count; ++i) take(buffer[static_cast<std::size_t>(i)]);
    }
  }

  // One byte of the stream of packets.
  void take(std::uint8_t byte) {
    if (header_ < kHeaderSize + 2) {
      if (header_ == 0 && byte != 0x81) return;  // not a packet start: ignored
      headerBytes_[header_++] = byte;
      if (header_ == kHeaderSize) {
        left_ = 0;
        for (std::size_t i = 1; i < kHeaderSize; ++i) left_ = (left_ << 8) | headerBytes_[i];
      } else if (header_ > kHeaderSize) {
        --left_;
      }
      if (header_ < kHeaderSize + 2 || left_ > 0) return;
    } else if (--left_ > 0) {
      return;
    }
    const bool reset = headerBytes_[5] == 0x00 && headerBytes_[6] == 0x1A;
    if (!reset) {
      const std::uint8_t acknowledge = 0x06;
      [[maybe_unused]] ssize_t written = ::write(master_, &acknowledge, 1);
    }
    header_ = 0;
  }

  int master_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::string portPath_;
  std::thread thread_;
  std::uint8_t headerBytes_[kHeaderSize + 2] = {};
  std::size_t header_ = 0;
  std::uint64_t left_ = 0;
};

// The same packets sent by hand: the slave side opened raw, one reused packet buffer, each
// packet written whole and its answer awaited before the next.
class RawClient {
 public:
  explicit RawClient(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    termios settings{};
    tcgetattr(fd_, &settings);
    cfmakeraw(&settings);
    tcsetattr(fd_, TCSANOW, &settings);
    tcflush(fd_, TCIOFLUSH);
  }
  ~RawClient() { ::close(fd_); }

  bool transfer(const std::string& payloadPath) {
    std::ifstream file(payloadPath, std::ios::binary);
    std::vector<std::uint8_t> packet;
    while (true) {
      packet.resize(kHeaderSize + 3 + kBlockSize + 1);
      file.read(reinterpret_cast<char*>(packet.data() + kHeaderSize + 3), kBlockSize);
      const std::size_t count = static_cast<std::size_t>(file.gcount());
      if (count == 0) break;
      if (!exchange(packet, {0x06, 0x10, 0x01}, count)) return false;
    }
    if (!exchange(packet, {0x06, 0x00, 0x02}, 0)) return false;
    packet.assign({0x81, 0x00, 0x00, 0x00, 0x03, 0x00, 0x1A, 0x62});
    return writeAll(packet);
  }

 private:
  bool exchange(std::vector<std::uint8_t>& packet, const std::vector<std::uint8_t>& command,
                std::size_t dataSize) {
    packet.resize(kHeaderSize + command.size() + dataSize + 1);
    const auto length = static_cast<std::uint32_t>(command.size() + dataSize + 1);
    packet[0] = 0x81;
    for (std::size_t i = 0; i < 4; ++i) packet[1 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    std::copy(command.begin(), command.end(), packet.begin() + kHeaderSize);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < packet.size(); ++i) sum = static_cast<std::uint8_t>(sum + packet[i]);
    packet.back() = static_cast<std::uint8_t>(0x100 - sum);
    return writeAll(packet) && awaitAcknowledge();
  }

  bool writeAll(const std::vector<std::uint8_t>& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t result = ::write(fd_, bytes.data() + written, bytes.size() - written);
      if (result > 0) {
        written += static_cast<std::size_t>(result);
        continue;
      }
      pollfd watched{fd_, POLLOUT, 0};
      if (poll(&watched, 1, 5000) <= 0) return false;
    }
    return true;
  }

  bool awaitAcknowledge() {
    std::uint8_t answer = 0;
    pollfd watched{fd_, POLLIN, 0};
    while (::read(fd_, &answer, 1) != 1) {
      if (poll(&watched, 1, 5000) <= 0) return false;
    }
    return answer == 0x06;
  }

  int fd_;
};

// An S-record-like payload of `megabytes` MB written in pieces, never held whole.
std::string writePayload(int megabytes) {
  const std::string path = (benchFolder / ("payload" + std::to_string(megabytes) + ".S37")).string();
  std::ofstream out(path, std::ios::binary);
  const std::size_t size = static_cast<std::size_t>(megabytes) << 20;
  std::string line;
  std::uint32_t address = 0;
  for (std::size_t written = 0; written < size; written += line.size()) {
    char head[16];
    std::snprintf(head, sizeof(head), "S325%08X", address);
    line = head;
    for (int i = 0; i < 64; ++i)
      line.push_back("0123456789ABCDEF"[(address + static_cast<std::uint32_t>(i) * 7) % 16]);
    line += "00\r\n";
    address += 32;
    out << line;
  }
  return path;
}

double peakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Seconds of one raw transfer; negative when it failed.
double rawTransferSeconds(const std::string& portPath, const std::string& payload) {
  RawClient raw(portPath);
  const auto start = Clock::now();
  if (!raw.transfer(payload)) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds of one bulk transfer through the updater, from the opening of its stream to the
// end of its closing; negative when it failed.
double streamTransferSeconds(zentup::Device& device, const std::string& payload) {
  zentup::DeviceUpdater updater(device, zentup::propertyStore());
  if (!updater.load(payload)) return -1;
  // The progress bar and the echoed lines go nowhere, so the report stays readable.
  std::streambuf* console = std::cout.rdbuf(nullptr);
  const auto start = Clock::now();
  const zentup::Outcome outcome = zentup::servicePortBulkTransfer(updater);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::cout.clear();
  std::cout.rdbuf(console);
  return outcome.succeeded() ? seconds : -1;
}

void BM_ServicePortBulk(benchmark::State& state) {
  const std::string payload = writePayload(static_cast<int>(state.range(0)));
  const double megabytes = static_cast<double>(std::filesystem::file_size(payload)) / (1 << 20);
  AcknowledgingPeer peer;
  zentup::ServicePortParameters line;
  line.bufferSize = static_cast<std::int32_t>(kBlockSize + 9);
  zentup::ServicePortDevice device(line);
  device.setPath(peer.portPath());
  double bestRaw = 0;
  double bestStream = 0;
  bool rawFirst = true;
  for (auto _ : state) {
    // Which one goes first alternates, so neither always meets the caches the other left.
    double raw = 0;
    double stream = 0;
    if (rawFirst) raw = rawTransferSeconds(peer.portPath(), payload);
    stream = streamTransferSeconds(device, payload);
    if (!rawFirst) raw = rawTransferSeconds(peer.portPath(), payload);
    rawFirst = !rawFirst;
    if (raw < 0 || stream < 0) {
      state.SkipWithError(raw < 0 ? "the raw transfer failed" : "the bulk transfer failed");
      break;
    }
    state.SetIterationTime(stream);
    bestRaw = std::max(bestRaw, megabytes / raw);
    bestStream = std::max(bestStream, megabytes / stream);
  }
  // What a transfer costs besides its bytes (opening, the end command, the pause after the
  // stream closes): one of a single short block.
  const std::string tiny = (benchFolder / "tiny.S37").string();
  std::ofstream(tiny) << "S30500000000FA\r\n";
  double fixed = 1e9;
  for (int i = 0; i < 5; ++i) fixed = std::min(fixed, streamTransferSeconds(device, tiny));
  state.counters["stream_fixed_ms"] = fixed * 1000;
  state.counters["raw_MBps"] = bestRaw;
  state.counters["stream_MBps"] = bestStream;
  state.counters["stream_vs_raw"] = bestRaw > 0 ? bestStream / bestRaw : 0;
  state.counters["peak_rss_MB"] = peakResidentMegabytes();
  std::filesystem::remove(payload);
}

BENCHMARK(BM_ServicePortBulk)
    ->Arg(8)
    ->Arg(64)
    ->ArgName("payload_MB")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchFolder = std::filesystem::temp_directory_path() / ("zentup_sp_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(benchFolder);
  const std::string properties = (benchFolder / "properties.json").string();
  std::ofstream(properties) << R"({"dev": {"time_scale_percent": 1}})";
  zentup::propertyStore().load(properties);
  // As in a real run: every packet leaves its line in the traffic log.
  zentup::trafficLog().open((benchFolder / "traffic.txt").string());

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  zentup::trafficLog().close();
  std::filesystem::remove_all(benchFolder);
  return 0;
}
