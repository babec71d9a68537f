#include "platform/win32/data_file_win32.h"

#include <vector>

namespace zentup::platform {

namespace {

std::string errorText(DWORD error) { return "error " + std::to_string(error); }

// Volumes without access lists (FAT, exFAT) keep no owners: nobody's file can be told from
// another's there, nor kept from anyone. A volume that does not answer is taken to keep them.
bool keepsOwners(HANDLE file) {
  DWORD flags = 0;
  if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return true;
  return (flags & FILE_PERSISTENT_ACLS) != 0;
}

// The owner of the folder the opened file really is in, from the file's own final path (links
// above it resolved), the folder opened as itself; empty when it cannot be read.
Sid folderOwnerOf(HANDLE file) {
  std::vector<wchar_t> path(MAX_PATH);
  DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
  if (length >= path.size()) {
    path.resize(length + 1);
    length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
  }
  if (length == 0 || length >= path.size()) return {};
  std::wstring folder(path.data(), length);
  const std::size_t separator = folder.find_last_of(L'\\');
  if (separator == std::wstring::npos) return {};
  folder.resize(separator);
  if (!folder.empty() && folder.back() == L':') folder += L'\\';  // a drive's root
  const UniqueHandle opened(CreateFileW(folder.c_str(), READ_CONTROL,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
  if (!opened.valid()) return {};
  return ownerOf(opened.get(), SE_FILE_OBJECT);
}

// The volume is asked about only for an owner not trusted at once: its answer costs more.
std::string ownerRefusal(HANDLE file, const std::string& path) {
  DWORD error = 0;
  const Sid owner = ownerOf(file, SE_FILE_OBJECT, &error);
  const RunIdentity& me = runIdentity();
  if (trustedOwner(owner, me) || !keepsOwners(file)) return {};
  if (owner.empty()) return path + ": its owner cannot be read (" + errorText(error) + ")";
  if (dataFileOwnerAccepted(owner, folderOwnerOf(file), me)) return {};
  return path + " belongs to another user (" + owner.text() + ")";
}

// The attributes with the reparse tag, and the names from the standard facts: two small
// questions to the file system (GetFileInformationByHandle also looks up the volume).
std::string refusalOf(HANDLE file, const std::string& path) {
  DataFileShape shape;
  shape.type = GetFileType(file);
  if (shape.type == FILE_TYPE_DISK) {
    FILE_ATTRIBUTE_TAG_INFO tagged{};
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tagged, sizeof tagged) ||
        !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
      return path + ": what it is cannot be read (" + errorText(GetLastError()) + ")";
    }
    shape.attributes = tagged.FileAttributes;
    shape.links = standard.NumberOfLinks;
  }
  if (const std::string refusal = dataFileShapeRefusal(shape); !refusal.empty()) return path + " " + refusal;
  return ownerRefusal(file, path);
}

}  // namespace

std::string dataFileShapeRefusal(const DataFileShape& shape) {
  if (shape.type != FILE_TYPE_DISK) return "is not a file on disk (a device or a pipe)";
  if ((shape.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "is a symbolic link or a junction";
  if ((shape.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "is a folder";
  if (shape.links > 1) return "has " + std::to_string(shape.links) + " hard links";
  return {};
}

bool dataFileOwnerAccepted(const Sid& fileOwner, const Sid& folderOwner, const RunIdentity& me) {
  if (fileOwner.empty()) return false;
  return trustedOwner(fileOwner, me) || ownedBySystem(folderOwner);
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction at the path as itself, and
// FILE_FLAG_BACKUP_SEMANTICS a folder, so that the checks see what is there; a new file is
// made as an ordinary one.
DataFileOpening openDataFile(const std::string& path, DWORD access, DWORD sharing, DWORD disposition) {
  DataFileOpening opening;
  if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS && disposition != CREATE_NEW) {
    opening.error = ERROR_INVALID_PARAMETER;
    return opening;
  }
  UniqueHandle file(CreateFileA(path.c_str(), access | READ_CONTROL | FILE_READ_ATTRIBUTES, sharing, nullptr,
                                disposition,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr));
  const DWORD error = GetLastError();
  if (!file.valid()) {
    opening.error = error;
    return opening;
  }
  opening.created = disposition == CREATE_NEW || (disposition == OPEN_ALWAYS && error != ERROR_ALREADY_EXISTS);
  opening.refusal = refusalOf(file.get(), path);
  if (opening.refusal.empty()) opening.file = std::move(file);
  return opening;
}

}  // namespace zentup::platform
