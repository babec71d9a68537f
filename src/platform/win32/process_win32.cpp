#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "platform/process.h"
#include "platform/win32/registry_win32.h"
#include "platform/win32/unique_handle.h"

namespace zentup::platform {

namespace {

// One argument as the C runtime of the started program splits it again: always in quotes,
// a quote escaped by a backslash, and the backslashes before a quote (or before the closing
// quote) doubled.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

std::wstring commandLineOf(const std::vector<std::string>& arguments) {
  std::wstring line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line.push_back(L' ');
    appendQuoted(line, wideFromNarrow(argument));
  }
  return line;
}

std::wstring nameOfEntry(const std::wstring& entry) {
  // Entries such as "=C:=C:\dir" keep their leading "=" in the name.
  const std::size_t equals = entry.find(L'=', 1);
  return entry.substr(0, equals);
}

bool sameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

// This process's environment with the request's variables set or removed, as the block
// CreateProcessW takes (entries ended by NUL, the block by one more).
std::wstring environmentBlockFor(const ProcessRequest& request) {
  std::vector<std::wstring> entries;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring text(entry);
      bool replaced = false;
      for (const auto& [name, value] : request.environment) replaced = replaced || sameName(nameOfEntry(text), wideFromNarrow(name));
      if (!replaced) entries.push_back(text);
    }
    FreeEnvironmentStringsW(strings);
  }
  for (const auto& [name, value] : request.environment) {
    if (value != kUnsetVariable) entries.push_back(wideFromNarrow(name + "=" + value));
  }
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

struct Pipe {
  UniqueHandle parentEnd;
  UniqueHandle childEnd;
};

// A pipe whose child end is inherited and whose parent end is not.
bool openPipe(Pipe& pipe, bool childReads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return false;
  pipe.parentEnd.reset(childReads ? write : read);
  pipe.childEnd.reset(childReads ? read : write);
  return SetHandleInformation(pipe.parentEnd.get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

UniqueHandle openNullDevice() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return UniqueHandle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Reads a pipe until every writer has closed it.
void drain(HANDLE pipe, std::string& target) {
  char buffer[65536];
  DWORD count = 0;
  while (ReadFile(pipe, buffer, sizeof(buffer), &count, nullptr) && count > 0) target.append(buffer, count);
}

void feed(UniqueHandle pipe, const std::string& input) {
  std::size_t written = 0;
  while (written < input.size()) {
    DWORD count = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(input.size() - written, 1 << 20));
    if (!WriteFile(pipe.get(), input.data() + written, chunk, &count, nullptr) || count == 0) break;
    written += count;
  }
}

// Waits for the process, ending it (and waiting for its end) when the limit runs out first.
// True when it had to be ended.
bool awaitOrEnd(HANDLE process, const std::optional<std::chrono::milliseconds>& limit) {
  DWORD wait = INFINITE;
  if (limit) wait = static_cast<DWORD>(std::min<long long>(std::max<long long>(limit->count(), 0), INFINITE - 1));
  if (WaitForSingleObject(process, wait) != WAIT_TIMEOUT) return false;
  const bool ended = TerminateProcess(process, 1) != 0;
  WaitForSingleObject(process, INFINITE);
  return ended;
}

}  // namespace

// Started without a console window of its own; with output captured, the output pipes are
// read by two threads that are joined once the program has closed them (a program that
// leaves a process of its own holding them open keeps them open longer).
ProcessResult runProcess(const ProcessRequest& request) {
  ProcessResult result;
  if (request.arguments.empty()) return result;
  Pipe in, out, err;
  UniqueHandle nullDevice;
  if (!openPipe(in, true)) return result;
  if (request.captureOutput) {
    if (!openPipe(out, false) || !openPipe(err, false)) return result;
  } else {
    nullDevice = openNullDevice();
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.childEnd.get();
  startup.hStdOutput = request.captureOutput ? out.childEnd.get() : nullDevice.get();
  startup.hStdError = request.captureOutput ? err.childEnd.get() : nullDevice.get();

  std::wstring commandLine = commandLineOf(request.arguments);
  std::wstring environment;
  DWORD flags = CREATE_NO_WINDOW;
  if (!request.environment.empty()) {
    environment = environmentBlockFor(request);
    flags |= CREATE_UNICODE_ENVIRONMENT;
  }
  const std::wstring folder = wideFromNarrow(request.workingDirectory);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags,
                      environment.empty() ? nullptr : environment.data(), folder.empty() ? nullptr : folder.c_str(),
                      &startup, &started)) {
    return result;
  }
  result.started = true;
  const UniqueHandle process(started.hProcess);
  const UniqueHandle thread(started.hThread);
  in.childEnd.reset();
  out.childEnd.reset();
  err.childEnd.reset();
  nullDevice.reset();

  std::thread writer(feed, std::move(in.parentEnd), request.standardInput);
  std::thread outReader;
  std::thread errReader;
  if (request.captureOutput) {
    outReader = std::thread(drain, out.parentEnd.get(), std::ref(result.standardOutput));
    errReader = std::thread(drain, err.parentEnd.get(), std::ref(result.standardError));
  }
  result.endedAtTimeLimit = awaitOrEnd(process.get(), request.timeLimit);
  writer.join();
  if (outReader.joinable()) outReader.join();
  if (errReader.joinable()) errReader.join();
  DWORD code = 0;
  result.exitStatus = GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : 0;
  return result;
}

std::string findInSearchPath(const std::string& program) {
  char found[MAX_PATH] = {};
  const DWORD length = SearchPathA(nullptr, program.c_str(), ".exe", MAX_PATH, found, nullptr);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::string(found, length);
}

std::string mofCompilerPath() {
  std::string systemRoot = environmentValue("SystemRoot");
  if (systemRoot.empty()) {
    char folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    systemRoot.assign(folder, length);
  }
  const std::string path = systemRoot + "\\System32\\wbem\\mofcomp.exe";
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  return path;
}

}  // namespace zentup::platform
