#pragma once
// Opening the files a run writes (logs, reports, the run history and its lock file) so that
// nothing another user placed at the path is written through: the path is opened without
// following a symbolic link or junction at it, and the object found is checked on its handle
// before any byte is written or cut off. Refused are:
// - a reparse point (a symbolic link or a junction, opened as itself);
// - a folder, and anything that is not a file on disk (a device such as NUL or COM1, a pipe);
// - a file with more than one name (a hard link to a file elsewhere);
// - a file whose owner is neither this user (or the owner its token gives to what it creates),
//   the administrators nor the system, unless its folder is owned by the administrators or
//   the system (see dataFileOwnerAccepted).
// A refused file is a failed opening, as a missing folder is. The callers are
// append_file_win32.cpp, new_file_win32.cpp and shared_append_win32.cpp.
//
// Any thread.

#include <windows.h>

#include <string>

#include "platform/win32/security_win32.h"
#include "platform/win32/unique_handle.h"

namespace zentup::platform {

struct DataFileOpening {
  UniqueHandle file;     // the accepted file; empty when it failed or was refused
  DWORD error = 0;       // the system's error when the path could not be opened, else 0
  std::string refusal;   // why what was opened at the path is not written, else empty
  bool created = false;  // this opening made the file
};

// Opens `path` with `access` (READ_CONTROL and FILE_READ_ATTRIBUTES are added for the checks)
// and `sharing`. `disposition` is OPEN_EXISTING, OPEN_ALWAYS or CREATE_NEW: a file is never
// emptied before it is checked (its caller cuts it with SetEndOfFile on the accepted handle);
// TRUNCATE_EXISTING and CREATE_ALWAYS fail with ERROR_INVALID_PARAMETER.
DataFileOpening openDataFile(const std::string& path, DWORD access, DWORD sharing, DWORD disposition);

// What the system says of an opened object.
struct DataFileShape {
  DWORD type = FILE_TYPE_UNKNOWN;  // GetFileType
  DWORD attributes = 0;            // FILE_ATTRIBUTE_*
  DWORD links = 0;                 // its names (hard links)
};

// Why an object of this shape is not written as a data file; empty when it may be.
std::string dataFileShapeRefusal(const DataFileShape& shape);

// Whether a data file with this owner is written by this run. Its own files, and those of the
// administrators and the system, always. Another user's only in a folder the administrators
// or the system own: such a folder is one an installation made for every user (the fixed data
// folder, where the logs, reports and the run history of every user's runs are kept side by
// side), whose access list no ordinary user can change, so that another user's file there is
// one it was given the right to make. Elsewhere another user's file could have been placed to
// have this run write where that user chooses, or read what it writes. `folderOwner` is
// looked at only when the file's owner is not trusted.
bool dataFileOwnerAccepted(const Sid& fileOwner, const Sid& folderOwner, const RunIdentity& me);

}  // namespace zentup::platform
