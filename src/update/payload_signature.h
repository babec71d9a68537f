#pragma once
// A payload's detached signature in minisign's format (<payload>.minisig), checked with
// libsodium against the trusted public keys of the settings. Both of minisign's algorithms:
// "ED", Ed25519 over the BLAKE2b-512 hash of the payload, and the legacy "Ed", Ed25519 over the
// payload itself. The global signature over the signature and the trusted comment is checked
// too, so that the comment can be trusted. Pure code: the caller reads the files. Used from the
// main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace zentup {

// One trusted public key: the second line of a minisign ".pub" file, decoded.
struct TrustedPayloadKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

// The key from its text (the base64 line of a ".pub" file; blanks around it are ignored), or
// nothing when it is not a minisign Ed25519 public key.
std::optional<TrustedPayloadKey> trustedPayloadKeyFromText(const std::string& text);

// A key id as minisign shows it: sixteen upper-case hexadecimal digits.
std::string keyIdText(const std::array<std::uint8_t, 8>& id);

enum class SignatureVerdict {
  Verified,      // a valid signature by one of the trusted keys
  Missing,       // no signature
  UnknownKey,    // a well-formed signature by a key that is not trusted
  BadSignature,  // the signature, or its global signature, does not verify
  Unreadable,    // not a minisign signature
};

struct SignatureCheck {
  SignatureVerdict verdict = SignatureVerdict::Missing;
  std::string keyId;           // the signature's key id, when it could be read
  std::string trustedComment;  // the trusted comment, when the signature verified
};

// The words of the refusal: "missing", "unknown key", "bad signature" or "unreadable"; empty
// for a verified signature.
std::string verdictText(SignatureVerdict verdict);

// Checks `signatureText` (the whole ".minisig" file) over `payload` with the trusted keys.
SignatureCheck verifyPayloadSignature(const Bytes& payload, const std::string& signatureText,
                                      const std::vector<TrustedPayloadKey>& keys);

}  // namespace zentup
