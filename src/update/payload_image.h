#pragma once
// The payload of a run, read once into memory before the scanner is first opened: its bytes,
// their SHA-256 digest and, when a signature lies beside it (<payload>.minisig), who signed it.
// Every later reader (the identifiers of the payload checks, the loader, the ServicePort's
// streamed transfer) works on these bytes, so a payload that changes on disk during the run
// changes nothing, and a refusal comes before anything is sent. Used from the main thread only.

#include <cstdint>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "core/outcome.h"
#include "core/payload_type.h"
#include "platform/bytes.h"
#include "update/payload_signature.h"

namespace zentup {

// The largest payload zentup takes: far above any scanner's firmware, and small enough to hold
// in memory.
inline constexpr std::int64_t kLargestPayloadBytes = 64LL * 1024 * 1024;
// A signature file is a few hundred bytes; its trusted comment may be longer.
inline constexpr std::int64_t kLargestSignatureBytes = 64LL * 1024;

inline constexpr const char* kSignatureRefusedText = "The payload's signature is missing or does not verify: ";

// Who signed a payload whose signature verified.
struct PayloadSigner {
  std::string keyId;           // as minisign shows it
  std::string trustedComment;  // the signature's trusted comment
};

// The run's trust in payloads: the settings "TrustedPayloadKeys" and "RequireSignedPayloads".
struct PayloadTrust {
  std::vector<TrustedPayloadKey> keys;
  bool required = false;
};

class PayloadImage {
 public:
  PayloadImage() = default;
  // An image of bytes already in memory (tests, tools).
  PayloadImage(std::string path, Bytes bytes);

  const std::string& path() const { return path_; }
  UpdateType type() const { return type_; }
  const Bytes& bytes() const { return bytes_; }
  const std::string& sha256() const { return sha256_; }
  const std::optional<PayloadSigner>& signer() const { return signer_; }
  void setSigner(PayloadSigner signer) { signer_ = std::move(signer); }

 private:
  std::string path_;
  UpdateType type_ = UpdateUnknown;
  Bytes bytes_;
  std::string sha256_;
  std::optional<PayloadSigner> signer_;
};

// Reads the payload at `path` and checks its signature. A path that cannot be read, that leads
// to anything but a regular file, or a file larger than kLargestPayloadBytes gives 115 "Failed to
// load the payload." (the traffic log says why). A signature that is present is always checked:
// one that does not verify or cannot be read is refused, whatever `trust.required` says; with
// `trust.required`, a missing signature and one by a key that is not trusted are refused too:
// 138, kSignatureRefusedText + "missing", "unknown key", "bad signature" or "unreadable".
Outcome readPayload(const std::string& path, const PayloadTrust& trust, PayloadImage& image);

// An input stream over bytes held elsewhere, which must outlive it; it seeks.
class ByteStream : public std::istream {
 public:
  explicit ByteStream(const Bytes& bytes);

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(const Bytes& bytes);

   protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
  };
  Buffer buffer_;
};

}  // namespace zentup
