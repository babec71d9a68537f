// Transport benchmarks. On every build: the round trip of one byte through a DeviceStream to a
// peer that sends it back, on a port that something else provides (the Windows program under
// Wine reaches the peer's pseudo-terminal as a COM port):
//
//   build/bin/zentup_pty_echo_peer &      (prints the peer's port, /dev/pts/N)
//   ZENTUP_BENCH_ECHO_PORT=/dev/pts/N build/bin/zentup_bench --benchmark_filter=EchoRoundTrip
//   ZENTUP_BENCH_ECHO_PORT=COM5 wine build-windows/bin/zentup_bench.exe   (com5 -> /dev/pts/N)
//
// It reports "median_us" over 1,000 exchanges. A read unit that waited out its 10 ms time-out
// instead of completing when the byte arrives shows as a median of 10 ms or more.
// The Linux build adds the benchmarks of pty_round_trip_posix.cpp.

#include "transport_bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "config/property_store.h"
#include "devices/device.h"
#include "logging/process_logs.h"
#include "platform/serial_devices.h"
#include "channel/device_stream.h"
#include "protocol/stream_settings_reading.h"
#include "protocol/connection.h"

namespace zentup::bench {

namespace {
std::string trafficLogFile;
}  // namespace

const std::string& trafficLogPath() { return trafficLogFile; }

}  // namespace zentup::bench

namespace {

using Clock = std::chrono::steady_clock;

double medianOf(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

void BM_EchoRoundTrip(benchmark::State& state) {
  const char* port = std::getenv("ZENTUP_BENCH_ECHO_PORT");
  if (port == nullptr || *port == '\0') {
    state.SkipWithError("no echo port (ZENTUP_BENCH_ECHO_PORT)");
    return;
  }
  zentup::SerialDevice device{zentup::SerialParameters{}};
  device.setPath(zentup::platform::devicePathForPort(port));
  zentup::Connection connection(device, zentup::readStreamSettings(zentup::propertyStore()));
  zentup::DeviceStream& stream = connection.stream();
  if (!stream.ScannerEndpointOpen().empty()) {
    state.SkipWithError("the port did not open");
    return;
  }
  std::vector<double> samples;
  zentup::Bytes answer;
  std::uint8_t next = 0;
  for (auto _ : state) {
    answer.clear();
    const zentup::Bytes request{++next};
    const auto start = Clock::now();
    stream.BytesWrite(request);
    if (stream.BytesRead(1000, answer) != 1 || answer != request) {
      state.SkipWithError("no echo through the stream");
      break;
    }
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    state.SetIterationTime(samples.back() / 1e6);
  }
  stream.close();
  state.counters["median_us"] = medianOf(samples);
}

BENCHMARK(BM_EchoRoundTrip)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zentup_bench_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  const std::string properties = (folder / "properties.json").string();
  std::ofstream(properties) << R"({"dev": {"time_scale_percent": 1}})";
  zentup::propertyStore().load(properties);
  zentup::bench::trafficLogFile = (folder / "traffic.txt").string();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  zentup::trafficLog().close();
  std::filesystem::remove_all(folder);
  return 0;
}
