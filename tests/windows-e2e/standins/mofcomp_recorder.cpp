// A stand-in for the system's MOF compiler (system32\wbem\mofcomp.exe) in the Wine prefix of
// the Windows end-to-end tests. It compiles nothing: it writes its command line and the content
// of the MOF file it was given to the file named by ZENTUP_MOFCOMP_RECORD, and ends with 0.
//
// The record: "command line: <the command line as the process got it>", a line feed, then the
// MOF file's bytes as they are (nothing when the file cannot be read).

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string narrowed(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr);
  narrow.resize(static_cast<std::size_t>(size - 1));
  return narrow;
}

std::string fileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  const char* recordPath = std::getenv("ZENTUP_MOFCOMP_RECORD");
  if (!recordPath || *recordPath == '\0') return 0;
  std::ofstream record(recordPath, std::ios::binary | std::ios::trunc);
  record << "command line: " << narrowed(GetCommandLineW()) << "\n";
  if (argc > 1) record << fileContent(argv[argc - 1]);
  return 0;
}
