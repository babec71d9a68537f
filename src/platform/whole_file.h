#pragma once
// Reading a whole file into memory, once, without blocking: a path that leads to anything but a
// regular file (a FIFO, a device, a folder) is refused on the opened handle itself, before
// anything is read from it, and so is a file larger than the caller's bound. Used for the
// payload and its signature, which every later step takes from memory.

#include <cstdint>
#include <string>

#include "platform/bytes.h"

namespace zentup::platform {

struct WholeFile {
  enum class Status {
    Read,        // `bytes` holds the whole file
    Missing,     // nothing at the path
    NotRegular,  // a FIFO, a device, a folder, ...
    TooLarge,    // more than the bound
    Failed,      // could not be opened or read: `reason` says why
  };
  Status status = Status::Failed;
  Bytes bytes;
  std::string reason;  // the system's text of the failure
};

// The file's bytes, at most `largest` of them. The file is opened without waiting for a writer
// (a FIFO never blocks the run) and checked on the opened handle.
WholeFile readWholeRegularFile(const std::string& path, std::int64_t largest);

}  // namespace zentup::platform
