#include <windows.h>

#include <string>

#include "platform/shared_append.h"
#include "platform/win32/data_file_win32.h"
#include "platform/win32/unique_handle.h"

namespace zentup::platform {

namespace {

// The system's text of an error code, without its line end.
SharedFileStatus failure(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = "error " + std::to_string(error);
  return {reason};
}

// Why an opening of a data file gave no file: the system's error, or why what is at the path
// was refused.
SharedFileStatus openingFailure(const DataFileOpening& opening) {
  if (!opening.refusal.empty()) return {opening.refusal};
  return failure(opening.error);
}

// Every kind of sharing, so that other runs and readers of the files are never turned away
// and the records may be renamed while a reader has them open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

struct ExclusiveFileLock::Held {
  UniqueHandle file;
  OVERLAPPED range{};  // the locked range starts at offset 0
};

ExclusiveFileLock::ExclusiveFileLock() = default;

ExclusiveFileLock::~ExclusiveFileLock() {
  if (held_) UnlockFileEx(held_->file.get(), 0, MAXDWORD, MAXDWORD, &held_->range);
}

// A lock of the whole range on a synchronous handle: LockFileEx returns once it is granted.
// The lock file passes the data file checks (data_file_win32.h): a symbolic link at the path
// is not followed but refused.
SharedFileStatus ExclusiveFileLock::acquire(const std::string& path) {
  auto held = std::make_unique<Held>();
  DataFileOpening opening = openDataFile(path, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_ALWAYS);
  if (!opening.file.valid()) return openingFailure(opening);
  held->file = std::move(opening.file);
  if (!LockFileEx(held->file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &held->range)) {
    return failure(GetLastError());
  }
  held_ = std::move(held);
  return {};
}

// The records pass the data file checks before anything is read or written. A record always
// begins on a line of its own: a file that ends in half a line gets its line ended first. A
// write that does not go through whole is cut back to where the file ended, so that it ends
// with its last whole record again (only this run appends while it holds the history's lock).
SharedFileStatus appendInOneWrite(const std::string& path, const std::string& record) {
  DataFileOpening opening = openDataFile(path, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_ALWAYS);
  if (!opening.file.valid()) return openingFailure(opening);
  UniqueHandle file = std::move(opening.file);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return failure(GetLastError());
  std::string text = record;
  if (size.QuadPart > 0) {
    LARGE_INTEGER last{};
    last.QuadPart = size.QuadPart - 1;
    char byte = '\n';
    DWORD got = 0;
    if (SetFilePointerEx(file.get(), last, nullptr, FILE_BEGIN) && ReadFile(file.get(), &byte, 1, &got, nullptr) &&
        got == 1 && byte != '\n') {
      text.insert(text.begin(), '\n');
    }
  }
  if (!SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN)) return failure(GetLastError());
  DWORD written = 0;
  const BOOL wrote = WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  const DWORD error = GetLastError();
  if (!wrote || written != text.size()) {
    SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN);
    SetEndOfFile(file.get());
    if (!wrote) return failure(error);
    return {"only " + std::to_string(written) + " of " + std::to_string(text.size()) + " bytes written"};
  }
  if (!CloseHandle(file.release())) return failure(GetLastError());
  return {};
}

}  // namespace zentup::platform
