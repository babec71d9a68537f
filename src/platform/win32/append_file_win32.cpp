#include <windows.h>

#include <algorithm>

#include "platform/append_file.h"
#include "platform/win32/data_file_win32.h"
#include "platform/win32/unique_handle.h"

namespace zentup::platform {

struct AppendFile::Native {
  UniqueHandle handle;
};

namespace {

// Appending only: without FILE_WRITE_DATA the system places every write at the end of the
// file. Writers share reading and writing, never deletion, so that a deletion fails while a
// run writes the file.
constexpr DWORD kAppendAccess = FILE_APPEND_DATA | SYNCHRONIZE;
constexpr DWORD kWriterSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A deletion by another run holds the file for a moment, refusing new writers meanwhile
// (sharing violation; access denied while the deletion is pending). The refusal is retried
// a bounded number of times after a short pause; a lasting one (no permission) fails.
constexpr int kOpenAttempts = 20;
constexpr DWORD kRetryPauseMs = 10;

bool refusedForAMoment(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

HANDLE createFile(const std::string& path, DWORD access, DWORD sharing, DWORD disposition, DWORD flags = 0) {
  return CreateFileA(path.c_str(), access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

bool writeWhole(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD count = 0;
    if (!WriteFile(file, bytes.data(), piece, &count, nullptr) || count == 0) return false;
    bytes.remove_prefix(count);
  }
  return true;
}

// Empties the file when no other handle writes it: the opening that denies writers to others
// fails while one does. It is cut only once it passed the data file checks.
void emptyWhenIdle(const std::string& path) {
  const DataFileOpening opening = openDataFile(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
  if (opening.file.valid()) SetEndOfFile(opening.file.get());
}

// The file at the path, made with its start when missing (`created` says so). A file the data
// file checks refuse fails at once.
AppendOpen openShared(const std::string& path, std::string_view newFileStart, UniqueHandle& held, bool& created) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (attempt > 0) Sleep(kRetryPauseMs);
    DataFileOpening opening = openDataFile(path, kAppendAccess, kWriterSharing, OPEN_ALWAYS);
    if (!opening.file.valid() && refusedForAMoment(opening.error)) continue;
    if (!opening.file.valid()) return AppendOpen::Failed;
    created = opening.created;
    if (created) writeWhole(opening.file.get(), newFileStart);
    held = std::move(opening.file);
    return AppendOpen::Opened;
  }
  return AppendOpen::Failed;
}

// Something at the path, a file whose deletion is pending included (it answers "access
// denied" until its last handle closes).
bool somethingAt(const std::string& path) {
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

}  // namespace

AppendFile::AppendFile() : native_(std::make_unique<Native>()) {}
AppendFile::~AppendFile() = default;

bool AppendFile::isOpen() const { return native_->handle.valid(); }

void AppendFile::close() { native_->handle.reset(); }

AppendOpen AppendFile::open(const std::string& path, std::string_view newFileStart) {
  close();
  created_ = false;
  return openShared(path, newFileStart, native_->handle, created_);
}

AppendOpen AppendFile::openEmptied(const std::string& path, std::string_view newFileStart) {
  close();
  created_ = false;
  emptyWhenIdle(path);
  return openShared(path, newFileStart, native_->handle, created_);
}

// A pending deletion or another run's handle refuses the creation too: the place is taken.
// Access denied where nothing is (a folder this user may not write) is a failure.
AppendOpen AppendFile::createNew(const std::string& path, std::string_view newFileStart) {
  close();
  created_ = false;
  DataFileOpening opening = openDataFile(path, kAppendAccess, kWriterSharing, CREATE_NEW);
  if (!opening.file.valid()) {
    const DWORD error = opening.error;
    const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                       error == ERROR_SHARING_VIOLATION || (error == ERROR_ACCESS_DENIED && somethingAt(path));
    return taken ? AppendOpen::Taken : AppendOpen::Failed;
  }
  writeWhole(opening.file.get(), newFileStart);
  created_ = true;
  native_->handle = std::move(opening.file);
  return AppendOpen::Opened;
}

bool AppendFile::write(std::string_view bytes) { return isOpen() && writeWhole(native_->handle.get(), bytes); }

// The deletion's own handle asks for DELETE, which every writer's handle refuses to share;
// FILE_FLAG_OPEN_REPARSE_POINT takes a symbolic link itself. The file goes when the handle
// closes.
Removal removeIdleFile(const std::string& path, std::int64_t minimumSize) {
  UniqueHandle file(createFile(path, DELETE | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Removal::Absent;
    return error == ERROR_SHARING_VIOLATION ? Removal::Held : Removal::Failed;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return Removal::Failed;
  if (size.QuadPart < minimumSize) return Removal::TooSmall;
  FILE_DISPOSITION_INFO disposition{TRUE};
  const bool marked = SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
  return marked ? Removal::Removed : Removal::Failed;
}

}  // namespace zentup::platform
