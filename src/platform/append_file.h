#pragma once
// A log file that several processes append to at once. The system places every write at the
// file's end as it makes it (POSIX: O_APPEND; Windows: a handle that may only append,
// FILE_APPEND_DATA without FILE_WRITE_DATA), and each write() hands over one piece: two runs
// side by side append whole lines, in either order, and never tear each other's.
//
// While it is open an AppendFile holds its file, so that no other run deletes or empties it
// (removeIdleFile, openEmptied): on POSIX a shared flock on it, which a deletion's exclusive
// non-blocking flock cannot get; on Windows a handle that does not share deletion, which makes
// the deletion itself fail. A POSIX opener that finds, once it holds the lock, that another run
// deleted the file meanwhile opens again, so that it never writes a file no longer at the path.
//
// Threads: one owner per object. Several objects, in one process or in several, may write
// one file at once. The file is closed when the object goes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zentup::platform {

enum class AppendOpen {
  Opened,  // open for appending; created() tells whether this opening made the file
  Taken,   // createNew only: a file is at the path (or another run's took its place at once)
  Failed,  // the path cannot be opened (no such folder, no permission, not a file)
};

class AppendFile {
 public:
  AppendFile();
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Each opening first closes the file held before. A file an opening creates starts with
  // `newFileStart`, written right after the file came to be, before this object holds it.

  // The file at the path, created when missing.
  AppendOpen open(const std::string& path, std::string_view newFileStart);
  // The same, but an existing file that no other AppendFile holds is emptied first; one that
  // another holds is appended to as it is.
  AppendOpen openEmptied(const std::string& path, std::string_view newFileStart);
  // A new file, only when nothing is at the path yet (POSIX O_CREAT|O_EXCL, Windows
  // CREATE_NEW); Taken when something is.
  AppendOpen createNew(const std::string& path, std::string_view newFileStart);

  bool isOpen() const;
  // Whether the last successful opening created the file.
  bool created() const { return created_; }

  // Hands the bytes to the system in one write; more only when the system takes part of
  // them, which a regular file does not do. True when every byte was written.
  bool write(std::string_view bytes);
  void close();

  struct Native;

 private:
  std::unique_ptr<Native> native_;
  bool created_ = false;
};

enum class Removal {
  Removed,
  Absent,    // nothing at the path (or another file took its place meanwhile)
  Held,      // an AppendFile holds it, in this process or another: left as it is
  TooSmall,  // smaller than asked: left as it is
  Failed,    // the system refused (no permission, not a file)
};

// Deletes the file at the path when no AppendFile holds it and it has at least
// `minimumSize` bytes (measured on the file while it is kept from new writers). A symbolic
// link at the path is deleted itself: no one writes the link. Where the file system offers
// no locks (a POSIX flock that fails other than for a holder) the file is deleted unchecked.
Removal removeIdleFile(const std::string& path, std::int64_t minimumSize = 0);

}  // namespace zentup::platform
