#include "platform/shared_append.h"

#include <filesystem>
#include <system_error>

namespace zentup::platform {
namespace fs = std::filesystem;

namespace {

// Moves the records aside when the record would take them past the limit; an empty or
// missing file never moves.
SharedFileStatus turnOverWhenFull(const SharedAppendFile& file, std::size_t recordSize) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file.path, ec);
  if (ec == std::errc::no_such_file_or_directory) return {};
  if (ec) return {ec.message()};
  const auto limit = static_cast<std::uintmax_t>(file.sizeLimit);
  if (size == 0 || size + recordSize <= limit) return {};
  fs::rename(file.path, file.olderPath, ec);
  if (ec) return {"cannot move it to " + file.olderPath + ": " + ec.message()};
  return {};
}

}  // namespace

SharedFileStatus appendSharedRecord(const SharedAppendFile& file, const std::string& record) {
  ExclusiveFileLock lock;
  if (SharedFileStatus locked = lock.acquire(file.lockPath); !locked.ok()) {
    return {"cannot lock " + file.lockPath + ": " + locked.reason};
  }
  if (SharedFileStatus turned = turnOverWhenFull(file, record.size()); !turned.ok()) return turned;
  return appendInOneWrite(file.path, record);
}

}  // namespace zentup::platform
