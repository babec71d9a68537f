/*
 * Checks minisign-format detached signatures: the public key text and the four-line signature file
 * are decoded from base64 into fixed-size parts, then verifyPayloadSignature looks up the
 * signature's key id among the trusted keys and requires both the signature over the payload and
 * the global signature to verify with that key. Each public entry point calls initialiseSodium
 * before any libsodium call. A parse failure gives Unreadable, an id matching no key gives
 * UnknownKey, and a failed check gives BadSignature.
 */
#include "update/payload_signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace zentup {

namespace {

// Decoded layouts: a signature line is 2 + 8 + 64 = 74 bytes (algorithm, key id, Ed25519
// signature), and a public key is 2 + 8 + 32 = 42 bytes.
constexpr std::size_t kAlgorithmSize = 2;
constexpr std::size_t kKeyIdSize = 8;
constexpr std::size_t kPublicKeySize = crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureSize = crypto_sign_BYTES;
constexpr std::size_t kHashSize = crypto_generichash_BYTES_MAX;  // BLAKE2b-512
constexpr const char* kUntrustedPrefix = "untrusted comment: ";
constexpr const char* kTrustedPrefix = "trusted comment: ";

void initialiseSodium() {
  // The static local runs sodium_init only on the first call; its result is kept just so the call
  // happens.
  static const bool initialised = sodium_init() >= 0;
  (void)initialised;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The bytes of a base64 text (the original alphabet, with padding), or nothing.
std::optional<Bytes> base64Bytes(const std::string& text) {
  // This allows three bytes per four characters plus slack, so a 100-character signature line gets
  // a 78-byte buffer for its 74 bytes. The check on end rejects text that is not consumed whole.
  Bytes bytes(text.size() * 3 / 4 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The four lines of a signature file: untrusted comment, signature, trusted comment, global
// signature. Windows line ends are taken too.
std::optional<std::vector<std::string>> signatureLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Trailing blank lines were dropped, so a final newline is accepted; any count other than four,
  // or a comment line without its prefix, is unreadable.
  if (lines.size() != 4 || !startsWith(lines[0], kUntrustedPrefix) || !startsWith(lines[2], kTrustedPrefix)) {
    return std::nullopt;
  }
  return lines;
}

struct ParsedSignature {
  std::string algorithm;
  std::array<std::uint8_t, kKeyIdSize> keyId{};
  std::array<std::uint8_t, kSignatureSize> signature{};
  std::string trustedComment;
  std::array<std::uint8_t, kSignatureSize> globalSignature{};
};

std::optional<ParsedSignature> parsedSignature(const std::string& text) {
  const auto lines = signatureLines(text);
  if (!lines) return std::nullopt;
  const auto signature = base64Bytes(trimmed((*lines)[1]));
  const auto global = base64Bytes(trimmed((*lines)[3]));
  // Wrong lengths reject the file before anything is copied into the fixed arrays below.
  if (!signature || signature->size() != kAlgorithmSize + kKeyIdSize + kSignatureSize) return std::nullopt;
  if (!global || global->size() != kSignatureSize) return std::nullopt;
  ParsedSignature parsed;
  parsed.algorithm.assign(signature->begin(), signature->begin() + kAlgorithmSize);
  if (parsed.algorithm != "ED" && parsed.algorithm != "Ed") return std::nullopt;
  std::copy_n(signature->begin() + kAlgorithmSize, kKeyIdSize, parsed.keyId.begin());
  std::copy_n(signature->begin() + kAlgorithmSize + kKeyIdSize, kSignatureSize, parsed.signature.begin());
  // The comment is kept untrimmed after its prefix because the global signature covers these exact
  // bytes.
  parsed.trustedComment = (*lines)[2].substr(std::string(kTrustedPrefix).size());
  std::copy(global->begin(), global->end(), parsed.globalSignature.begin());
  return parsed;
}

bool signatureOverPayloadVerifies(const ParsedSignature& parsed, const Bytes& payload,
                                  const TrustedPayloadKey& key) {
  // The legacy tag signs the payload itself; the other tag that passes parsing signs the 64-byte
  // unkeyed BLAKE2b hash of the payload.
  if (parsed.algorithm == "Ed") {
    return crypto_sign_verify_detached(parsed.signature.data(), payload.data(), payload.size(), key.key.data()) == 0;
  }
  unsigned char hash[kHashSize];
  crypto_generichash(hash, sizeof(hash), payload.data(), payload.size(), nullptr, 0);
  return crypto_sign_verify_detached(parsed.signature.data(), hash, sizeof(hash), key.key.data()) == 0;
}

bool globalSignatureVerifies(const ParsedSignature& parsed, const TrustedPayloadKey& key) {
  // The global signature covers the 64 signature bytes followed by the trusted comment, not the
  // algorithm or key id.
  Bytes signed_(parsed.signature.begin(), parsed.signature.end());
  signed_.insert(signed_.end(), parsed.trustedComment.begin(), parsed.trustedComment.end());
  return crypto_sign_verify_detached(parsed.globalSignature.data(), signed_.data(), signed_.size(),
                                     key.key.data()) == 0;
}

}  // namespace

std::optional<TrustedPayloadKey> trustedPayloadKeyFromText(const std::string& text) {
  initialiseSodium();
  const auto bytes = base64Bytes(trimmed(text));
  if (!bytes || bytes->size() != kAlgorithmSize + kKeyIdSize + kPublicKeySize) return std::nullopt;
  // Keys must carry the legacy tag, whichever of the two tags the signature uses.
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
  TrustedPayloadKey key;
  std::copy_n(bytes->begin() + kAlgorithmSize, kKeyIdSize, key.id.begin());
  std::copy_n(bytes->begin() + kAlgorithmSize + kKeyIdSize, kPublicKeySize, key.key.begin());
  return key;
}

std::string keyIdText(const std::array<std::uint8_t, 8>& id) {
  // minisign prints the id as a little-endian 64-bit number.
  std::string text;
  char digits[3];
  // Bytes are written last to first, so id bytes 01 02 … 08 read as "0807060504030201".
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    std::snprintf(digits, sizeof(digits), "%02X", *byte);
    text += digits;
  }
  return text;
}

std::string verdictText(SignatureVerdict verdict) {
  switch (verdict) {
    case SignatureVerdict::Verified: return "";
    case SignatureVerdict::Missing: return "missing";
    case SignatureVerdict::UnknownKey: return "unknown key";
    case SignatureVerdict::BadSignature: return "bad signature";
    case SignatureVerdict::Unreadable: return "unreadable";
  }
  return "unreadable";
}

SignatureCheck verifyPayloadSignature(const Bytes& payload, const std::string& signatureText,
                                      const std::vector<TrustedPayloadKey>& keys) {
  initialiseSodium();
  const auto parsed = parsedSignature(signatureText);
  if (!parsed) return {SignatureVerdict::Unreadable, {}, {}};
  // From here on the key id is known, so UnknownKey and BadSignature results still report it.
  SignatureCheck check{SignatureVerdict::UnknownKey, keyIdText(parsed->keyId), {}};
  // Only the first trusted key whose id matches is tried, even if another key shares that id.
  const auto key = std::find_if(keys.begin(), keys.end(), [&](const TrustedPayloadKey& trusted) {
    return sodium_memcmp(trusted.id.data(), parsed->keyId.data(), kKeyIdSize) == 0;
  });
  if (key == keys.end()) return check;
  // Both checks must pass with the same key; the trusted comment is returned only after both do.
  if (!signatureOverPayloadVerifies(*parsed, payload, *key) || !globalSignatureVerifies(*parsed, *key)) {
    check.verdict = SignatureVerdict::BadSignature;
    return check;
  }
  check.verdict = SignatureVerdict::Verified;
  check.trustedComment = parsed->trustedComment;
  return check;
}

}  // namespace zentup
