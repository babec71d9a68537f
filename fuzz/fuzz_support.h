#pragma once
// What the fuzz targets share: a private folder made once per process and removed at its
// end, files written from the input, and standard streams kept quiet while the program's
// code runs (a message per input would slow the fuzzer down to the speed of the terminal).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <streambuf>
#include <string>

namespace zentup::fuzz {

class FuzzFolder {
 public:
  FuzzFolder() {
    std::random_device seed;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const auto candidate = base / ("zentup-fuzz-" + std::to_string(seed()));
      if (std::filesystem::create_directory(candidate)) path_ = candidate.string();
    }
    if (path_.empty()) std::abort();
  }
  ~FuzzFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  FuzzFolder(const FuzzFolder&) = delete;
  FuzzFolder& operator=(const FuzzFolder&) = delete;

  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Ends the process, which the fuzzer reports as a finding, when a property does not hold.
inline void check(bool condition) {
  if (!condition) std::abort();
}

// The folder of this process, made on first use.
inline const FuzzFolder& folder() {
  static const FuzzFolder made;
  return made;
}

inline void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void writeFile(const std::string& path, const std::string& text) {
  writeFile(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Standard output and standard error go nowhere for the lifetime of the object.
class QuietStandardStreams {
 public:
  QuietStandardStreams() : out_(std::cout.rdbuf(&sink_)), error_(std::cerr.rdbuf(&sink_)) {}
  ~QuietStandardStreams() {
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(error_);
  }
  QuietStandardStreams(const QuietStandardStreams&) = delete;
  QuietStandardStreams& operator=(const QuietStandardStreams&) = delete;

 private:
  class Sink : public std::streambuf {
   protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
  };
  Sink sink_;
  std::streambuf* out_;
  std::streambuf* error_;
};

}  // namespace zentup::fuzz
