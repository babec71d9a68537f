/*
 * Reads identities and owners from the system into Sid values that keep their own copy of the
 * bytes, so no system buffer outlives its call. runIdentity reads the process token on first use
 * and keeps it; trustedOwner weighs an owner read through ownerOf against that identity and the
 * two system owners. SecurityDescriptor frees what the SDDL conversion allocated.
 */
#include "platform/win32/security_win32.h"

#include <sddl.h>

#include "platform/win32/unique_handle.h"

namespace zentup::platform {

namespace {

// The bytes a TOKEN_USER or TOKEN_OWNER answer needs, asked for first.
std::vector<unsigned char> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  // This first call is expected to fail and only report the size the answer needs.
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<unsigned char> bytes(size);
  if (size == 0 || !GetTokenInformation(token, kind, bytes.data(), size, &size)) return {};
  return bytes;
}

RunIdentity readRunIdentity() {
  RunIdentity me;
  HANDLE raw = nullptr;
  // Without a token both Sids stay empty, so trustedOwner then trusts only the system owners.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return me;
  const UniqueHandle token(raw);
  const std::vector<unsigned char> user = tokenInformation(token.get(), TokenUser);
  if (!user.empty()) me.user = Sid(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
  const std::vector<unsigned char> owner = tokenInformation(token.get(), TokenOwner);
  if (!owner.empty()) me.defaultOwner = Sid(reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner);
  return me;
}

}  // namespace

Sid::Sid(PSID sid) {
  if (sid == nullptr || !IsValidSid(sid)) return;
  const auto* bytes = static_cast<const unsigned char*>(sid);
  bytes_.assign(bytes, bytes + GetLengthSid(sid));
}

Sid Sid::fromText(const std::string& text) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidA(text.c_str(), &sid)) return {};
  Sid copy(sid);
  // ConvertStringSidToSidA allocated the identifier with LocalAlloc; it is freed once copied.
  LocalFree(sid);
  return copy;
}

Sid Sid::wellKnown(WELL_KNOWN_SID_TYPE type) {
  unsigned char bytes[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof bytes;
  if (!CreateWellKnownSid(type, nullptr, bytes, &size)) return {};
  return Sid(bytes);
}

PSID Sid::get() const { return bytes_.empty() ? nullptr : const_cast<unsigned char*>(bytes_.data()); }

std::string Sid::text() const {
  char* text = nullptr;
  if (empty() || !ConvertSidToStringSidA(get(), &text)) return "(unknown)";
  std::string copy(text);
  LocalFree(text);
  return copy;
}

SecurityDescriptor::SecurityDescriptor(const std::wstring& sddl) {
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
    // Set to null again so that the destructor frees nothing after a failed conversion.
    descriptor_ = nullptr;
  }
}

SecurityDescriptor::~SecurityDescriptor() {
  if (descriptor_ != nullptr) LocalFree(descriptor_);
}

const RunIdentity& runIdentity() {
  // A function-local static: the language makes its one-time initialisation safe from any thread.
  static const RunIdentity me = readRunIdentity();
  return me;
}

bool ownedBySystem(const Sid& owner) {
  if (owner.empty()) return false;
  return IsWellKnownSid(owner.get(), WinBuiltinAdministratorsSid) || IsWellKnownSid(owner.get(), WinLocalSystemSid);
}

bool trustedOwner(const Sid& owner, const RunIdentity& me) {
  if (owner.empty()) return false;
  // Compared byte by byte; because an empty owner is refused above, an unread user or default
  // owner never matches.
  return owner == me.user || owner == me.defaultOwner || ownedBySystem(owner);
}

Sid ownerOf(HANDLE object, SE_OBJECT_TYPE type, DWORD* error) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD result =
      GetSecurityInfo(object, type, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor);
  if (error != nullptr) *error = result;
  if (result != ERROR_SUCCESS) return {};
  Sid copy(owner);  // points into the descriptor
  LocalFree(descriptor);
  return copy;
}

}  // namespace zentup::platform
