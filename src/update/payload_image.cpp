/*
 * Reads a run's payload whole into memory, names it by its SHA-256 digest and judges the minisign
 * signature beside it against the run's trust. readPayload builds the PayloadImage first and only
 * then judges the signature; a verified signature records its signer on the image. ByteStream lets
 * the transfers read those same bytes as a seekable istream, pointing into them rather than
 * copying them.
 */
#include "update/payload_image.h"

#include "core/codes.h"
#include "logging/process_logs.h"
#include "platform/whole_file.h"
#include "update/payload_digest.h"
#include "update/payload_format.h"
#include "update/update_outcomes.h"

namespace zentup {

namespace {

// Missing, not a regular file and too large get fixed wording; any other status carries the
// reader's own reason.
std::string unreadableReason(const platform::WholeFile& file) {
  switch (file.status) {
    case platform::WholeFile::Status::Missing: return "it does not exist";
    case platform::WholeFile::Status::NotRegular: return "it is not a regular file";
    case platform::WholeFile::Status::TooLarge:
      return "it is larger than " + std::to_string(kLargestPayloadBytes) + " bytes";
    default: return file.reason;
  }
}

Outcome signatureRefusal(SignatureVerdict verdict) {
  return {kCodePayloadSignatureRefused, kSignatureRefusedText + verdictText(verdict)};
}

// The signature beside the payload, when there is one: its text, or the verdict that it cannot be
// used.
std::optional<SignatureCheck> checkSignature(const PayloadImage& image, const PayloadTrust& trust) {
  const std::string path = image.path() + ".minisig";
  const platform::WholeFile file = platform::readWholeRegularFile(path, kLargestSignatureBytes);
  // An absent signature file is no verdict: nothing is returned and judgeSignature weighs it by
  // trust.required, while a file that exists but cannot be read is refused outright.
  if (file.status == platform::WholeFile::Status::Missing) return std::nullopt;
  if (file.status != platform::WholeFile::Status::Read) {
    trafficLog().error("Cannot read the payload's signature " + path + ": " + unreadableReason(file));
    return SignatureCheck{SignatureVerdict::Unreadable, {}, {}};
  }
  return verifyPayloadSignature(image.bytes(), std::string(file.bytes.begin(), file.bytes.end()), trust.keys);
}

// A signature that is there is always checked; what is refused without a requirement is one that
// cannot be right (bad or unreadable), not one that is merely not ours to judge.
Outcome judgeSignature(PayloadImage& image, const PayloadTrust& trust) {
  const std::optional<SignatureCheck> check = checkSignature(image, trust);
  if (!check) {
    if (trust.required) return signatureRefusal(SignatureVerdict::Missing);
    trafficLog().info("The payload has no signature; signatures are not required");
    return {};
  }
  switch (check->verdict) {
    case SignatureVerdict::Verified:
      trafficLog().info("The payload's signature verified with the trusted key " + check->keyId +
                        ", trusted comment: " + check->trustedComment);
      image.setSigner(PayloadSigner{check->keyId, check->trustedComment});
      return {};
    case SignatureVerdict::UnknownKey:
      trafficLog().info("The payload is signed by the key " + check->keyId + ", which is not a trusted key");
      if (trust.required) return signatureRefusal(SignatureVerdict::UnknownKey);
      return {};
    case SignatureVerdict::Missing:
      if (trust.required) return signatureRefusal(SignatureVerdict::Missing);
      return {};
    case SignatureVerdict::BadSignature:
      trafficLog().error("The payload's signature by the key " + check->keyId + " does not verify");
      return signatureRefusal(check->verdict);
    case SignatureVerdict::Unreadable: return signatureRefusal(check->verdict);
  }
  // Reached only for a verdict value outside the cases above, which is refused as unreadable.
  return signatureRefusal(SignatureVerdict::Unreadable);
}

}  // namespace

// type_ and sha256_ are computed from the members path_ and bytes_, not the moved-from parameters,
// which relies on those members being declared, and so initialised, first.
PayloadImage::PayloadImage(std::string path, Bytes bytes)
    : path_(std::move(path)), type_(updateTypeOf(path_)), bytes_(std::move(bytes)), sha256_(sha256Hex(bytes_)) {}

Outcome readPayload(const std::string& path, const PayloadTrust& trust, PayloadImage& image) {
  platform::WholeFile file = platform::readWholeRegularFile(path, kLargestPayloadBytes);
  if (file.status != platform::WholeFile::Status::Read) {
    trafficLog().error("Cannot read the payload " + path + ": " + unreadableReason(file));
    return {kCodePayloadNotLoaded, kPayloadNotLoadedText};
  }
  // The image is replaced before the signature is judged, so the caller's image changes even when
  // the outcome is a refusal.
  image = PayloadImage(path, std::move(file.bytes));
  trafficLog().info("Payload " + path + ": " + std::to_string(image.bytes().size()) + " bytes, SHA-256 " +
                    image.sha256());
  return judgeSignature(image, trust);
}

ByteStream::Buffer::Buffer(const Bytes& bytes) {
  // The buffer is only read from: std::streambuf wants char pointers that are not const.
  char* begin = reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes.data()));
  // Only a get area is set; with no put area nothing can be written through this buffer.
  setg(begin, begin, begin + bytes.size());
}

std::streambuf::pos_type ByteStream::Buffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                     std::ios_base::openmode which) {
  // A request for the output position alone is refused with -1, since there is no put area.
  if ((which & std::ios_base::in) == 0) return pos_type(off_type(-1));
  off_type base = 0;
  if (direction == std::ios_base::cur) base = gptr() - eback();
  if (direction == std::ios_base::end) base = egptr() - eback();
  const off_type target = base + offset;
  // Positions run from 0 to the size inclusive: for 10 bytes, seekoff(-3, end) lands at 7, while
  // seekoff(1, end) fails and leaves the position unchanged.
  if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
  setg(eback(), eback() + target, egptr());
  return pos_type(target);
}

std::streambuf::pos_type ByteStream::Buffer::seekpos(pos_type position, std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}

// The base is built with no buffer because buffer_ is constructed after it; rdbuf() then attaches
// buffer_ and clears the badbit the null buffer set.
ByteStream::ByteStream(const Bytes& bytes) : std::istream(nullptr), buffer_(bytes) { rdbuf(&buffer_); }

}  // namespace zentup
