// Round trip of one short write and its one-byte answer over a pseudo-terminal, through a
// DeviceStream and as a raw ping-pong on the same kind of link; and the processor time of
// the process while a stream waits one second for an answer that never comes.
//
//   build/bin/zentup_bench [--benchmark_filter=...]
// Each round-trip benchmark reports the median of its iterations as "median_us"; the
// silence benchmark reports "cpu_ms" per one-second read.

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
#include "transport/device_stream.h"

namespace {

using Clock = std::chrono::steady_clock;
std::string trafficLogPath;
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

double medianMicroseconds(std::vector<double>& samples) {
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

void finish(benchmark::State& state, std::vector<double>& samples) {
  state.counters["median_us"] = medianMicroseconds(samples);
}

void BM_RawPtyRoundTrip(benchmark::State& state) {
  EchoPeer peer;
  const int port = ::open(peer.portPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios settings{};
  tcgetattr(port, &settings);
  cfmakeraw(&settings);
  tcsetattr(port, TCSANOW, &settings);
  peer.start();
  std::vector<double> samples;
  std::uint8_t answer = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    [[maybe_unused]] ssize_t written = ::write(port, kRequest.data(), kRequest.size());
    pollfd watched{port, POLLIN, 0};
    while (::read(port, &answer, 1) != 1) poll(&watched, 1, 1000);
    const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    samples.push_back(elapsed.count());
    state.SetIterationTime(elapsed.count() / 1e6);
  }
  peer.stop();
  ::close(port);
  finish(state, samples);
}

void BM_StreamRoundTrip(benchmark::State& state) {
  // With the traffic log open every write and answer is also dumped, as in a real run.
  if (state.range(0) == 1) {
    zentup::trafficLog().open(trafficLogPath);
  } else {
    zentup::trafficLog().close();
  }
  EchoPeer peer;
  zentup::SerialParameters line;
  zentup::SerialDevice device(line);
  device.setPath(peer.portPath());
  zentup::DeviceStream stream(device);
  if (!stream.ScannerEndpointOpen().empty()) {
    state.SkipWithError("the port did not open");
    return;
  }
  peer.start();
  std::vector<double> samples;
  zentup::Bytes answer;
  for (auto _ : state) {
    answer.clear();
    const auto start = Clock::now();
    stream.BytesWrite(kRequest);
    const int count = stream.BytesRead(1000, answer);
    const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    if (count != 1) {
      state.SkipWithError("no answer");
      break;
    }
    samples.push_back(elapsed.count());
    state.SetIterationTime(elapsed.count() / 1e6);
  }
  peer.stop();
  stream.close();
  zentup::trafficLog().close();
  finish(state, samples);
}

double processCpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

void BM_StreamSilentSecond(benchmark::State& state) {
  EchoPeer peer;  // never started: nothing answers
  zentup::SerialDevice device{zentup::SerialParameters{}};
  device.setPath(peer.portPath());
  zentup::DeviceStream stream(device);
  if (!stream.ScannerEndpointOpen().empty()) {
    state.SkipWithError("the port did not open");
    return;
  }
  stream.BytesWrite(kRequest);  // opens the read gate: the reader polls the port
  std::vector<double> cpu;
  zentup::Bytes answer;
  for (auto _ : state) {
    const double before = processCpuMilliseconds();
    stream.BytesRead(1000, answer);
    cpu.push_back(processCpuMilliseconds() - before);
  }
  stream.close();
  std::nth_element(cpu.begin(), cpu.begin() + cpu.size() / 2, cpu.end());
  state.counters["cpu_ms"] = cpu[cpu.size() / 2];
}

BENCHMARK(BM_RawPtyRoundTrip)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamRoundTrip)->Arg(0)->Arg(1)->ArgName("traffic_log")->UseManualTime()
    ->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamSilentSecond)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zentup_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string properties = (folder / "properties.json").string();
  std::ofstream(properties) << R"({"dev": {"time_scale_percent": 1}})";
  zentup::propertyStore().load(properties);
  trafficLogPath = (folder / "traffic.txt").string();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  zentup::trafficLog().close();
  std::filesystem::remove_all(folder);
  return 0;
}
