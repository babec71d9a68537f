// The transport benchmarks that make their own pseudo-terminals (Linux build only): the round
// trip of one short write and its one-byte answer over a pseudo-terminal, through a
// DeviceStream and as a raw ping-pong on the same kind of link; and the processor time of
// the process while a stream waits one second for an answer that never comes.
//
//   taskset -c 1 build/bin/zentup_bench [--benchmark_filter=...]
// Pinning every thread to one processor keeps the scheduler's placement of the threads (and
// the price of waking one on another processor) out of the comparison.
// The round-trip benchmark reports "raw_median_us", "stream_median_us", "added_us" (their
// difference) and "paired_added_us" (median of each stream trip minus the raw one before it); the
// silence benchmark reports the median "cpu_ms" of a one-second read and, for comparison,
// "bare_poll_cpu_ms": a thread doing nothing but 10 ms polls for the same second, which is
// what the serial read unit's timing costs on this machine.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "config/property_store.h"
#include "devices/device.h"
#include "logging/process_logs.h"
#include "channel/device_stream.h"
#include "transport_bench.h"
#include "protocol/stream_settings_reading.h"
#include "protocol/connection.h"

namespace {

using Clock = std::chrono::steady_clock;
const zentup::Bytes kRequest{0x1B, 0x05, 0x52};

// The scanner's side: answers every request of three bytes with one byte, until stopped.
class EchoPeer {
 public:
  EchoPeer() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master_);
    unlockpt(master_);
    portPath_ = ptsname(master_);
    pipe2(stopPipe_, O_CLOEXEC);
  }
  ~EchoPeer() {
    stop();
    ::close(master_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
  }

  const std::string& portPath() const { return portPath_; }

  void start() {
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    if (!thread_.joinable()) return;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(stopPipe_[1], &byte, 1);
    thread_.join();
  }

 private:
  void run() {
    std::size_t pending = 0;
    std::uint8_t buffer[256];
    const std::uint8_t answer = 0x06;
    while (true) {
      pollfd watched[2] = {{master_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
      if (poll(watched, 2, -1) < 0) continue;
      if (watched[1].revents != 0) return;
      if ((watched[0].revents & POLLIN) == 0) {
        poll(&watched[1], 1, 1);  // the slave side is not open yet
        continue;
      }
      const ssize_t count = ::read(master_, buffer, sizeof(buffer));
      if (count <= 0) continue;
      pending += static_cast<std::size_t>(count);
      for (; pending >= kRequest.size(); pending -= kRequest.size()) {
        [[maybe_unused]] ssize_t written = ::write(master_, &answer, 1);
      }
    }
  }

  int master_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::string portPath_;
  std::thread thread_;
};

double medianOf(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

double microsecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The port side of the raw ping-pong: the slave opened raw, written and read directly.
class RawPort {
 public:
  explicit RawPort(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    termios settings{};
    tcgetattr(fd_, &settings);
    cfmakeraw(&settings);
    tcsetattr(fd_, TCSANOW, &settings);
  }
  ~RawPort() { ::close(fd_); }

  bool roundTrip() {
    [[maybe_unused]] ssize_t written = ::write(fd_, kRequest.data(), kRequest.size());
    std::uint8_t answer = 0;
    pollfd watched{fd_, POLLIN, 0};
    while (::read(fd_, &answer, 1) != 1) {
      if (poll(&watched, 1, 1000) <= 0) return false;
    }
    return true;
  }

 private:
  int fd_;
};

// Round trips through a DeviceStream and raw ones on a second pseudo-terminal, taken in
// turn so that both see the same load on the machine. Reports both medians and what the
// stream adds. Argument: traffic log closed (0) or open (1), as in a real run.
void BM_RoundTrip(benchmark::State& state) {
  if (state.range(0) == 1) {
    zentup::trafficLog().open(zentup::bench::trafficLogPath());
  } else {
    zentup::trafficLog().close();
  }
  EchoPeer rawPeer;
  EchoPeer streamPeer;
  RawPort raw(rawPeer.portPath());
  zentup::SerialDevice device{zentup::SerialParameters{}};
  device.setPath(streamPeer.portPath());
  zentup::Connection connection(device, zentup::readStreamSettings(zentup::propertyStore()));
  zentup::DeviceStream& stream = connection.stream();
  if (!stream.ScannerEndpointOpen().empty()) {
    state.SkipWithError("the port did not open");
    return;
  }
  rawPeer.start();
  streamPeer.start();
  std::vector<double> rawSamples;
  std::vector<double> streamSamples;
  zentup::Bytes answer;
  for (auto _ : state) {
    auto start = Clock::now();
    if (!raw.roundTrip()) {
      state.SkipWithError("no raw answer");
      break;
    }
    rawSamples.push_back(microsecondsSince(start));
    answer.clear();
    start = Clock::now();
    stream.BytesWrite(kRequest);
    if (stream.BytesRead(1000, answer) != 1) {
      state.SkipWithError("no answer through the stream");
      break;
    }
    streamSamples.push_back(microsecondsSince(start));
    state.SetIterationTime(streamSamples.back() / 1e6);
  }
  rawPeer.stop();
  streamPeer.stop();
  stream.close();
  zentup::trafficLog().close();
  const double rawMedian = medianOf(rawSamples);
  const double streamMedian = medianOf(streamSamples);
  state.counters["raw_median_us"] = rawMedian;
  state.counters["stream_median_us"] = streamMedian;
  state.counters["added_us"] = streamMedian - rawMedian;
  // Each stream trip against the raw one just before it: robust against load that comes and
  // goes during the run.
  std::vector<double> differences;
  for (std::size_t i = 0; i < streamSamples.size(); ++i) {
    differences.push_back(streamSamples[i] - rawSamples[i]);
  }
  state.counters["paired_added_us"] = medianOf(differences);
}

double processCpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// A thread that only polls an idle port in 10 ms windows for one second, as the read unit
// does while nothing arrives; the processor time of the process meanwhile.
double barePollSecondCpuMs(const std::string& portPath) {
  RawPort port(portPath);
  const int fd = ::open(portPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const double before = processCpuMilliseconds();
  std::thread poller([fd] {
    const auto end = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < end) {
      pollfd watched{fd, POLLIN, 0};
      poll(&watched, 1, 10);
    }
  });
  poller.join();
  const double used = processCpuMilliseconds() - before;
  ::close(fd);
  return used;
}

void BM_StreamSilentSecond(benchmark::State& state) {
  EchoPeer peer;  // never started: nothing answers
  zentup::SerialDevice device{zentup::SerialParameters{}};
  device.setPath(peer.portPath());
  std::vector<double> streamCpu;
  std::vector<double> bareCpu;
  {
    zentup::Connection connection(device, zentup::readStreamSettings(zentup::propertyStore()));
    zentup::DeviceStream& stream = connection.stream();
    if (!stream.ScannerEndpointOpen().empty()) {
      state.SkipWithError("the port did not open");
      return;
    }
    stream.BytesWrite(kRequest);  // opens the read gate: the reader polls the port
    zentup::Bytes answer;
    for (auto _ : state) {
      const double before = processCpuMilliseconds();
      stream.BytesRead(1000, answer);
      streamCpu.push_back(processCpuMilliseconds() - before);
    }
  }
  for (std::size_t i = 0; i < streamCpu.size(); ++i) bareCpu.push_back(barePollSecondCpuMs(peer.portPath()));
  state.counters["cpu_ms"] = medianOf(streamCpu);
  state.counters["bare_poll_cpu_ms"] = medianOf(bareCpu);
}

BENCHMARK(BM_RoundTrip)->Arg(0)->Arg(1)->ArgName("traffic_log")->UseManualTime()
    ->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamSilentSecond)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
