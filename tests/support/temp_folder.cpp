/*
 * Makes a fresh, uniquely named folder under the system's temporary folder and removes it with all
 * its contents on destruction, beside helpers that read, write and test for files and split text
 * into lines.
 */
#include "support/temp_folder.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace zentup::test {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
  // Names join a random number with a counter shared by every object. create_directory fails on a
  // name that already exists, so up to 100 names are tried; if all fail, path_ stays empty and the
  // destructor removes nothing.
  static std::atomic<int> counter{0};
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() /
                               ("zentup-test-" + std::to_string(seed()) + "-" + std::to_string(counter++));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
  }
}

TempFolder::~TempFolder() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    // One trailing CR is dropped, so CRLF and LF text give the same lines; a last line without a
    // line feed is kept, "a\n" gives {"a"} and "" gives none.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace zentup::test
