#pragma once
// The SHA-256 digest of a payload's bytes, computed by libsodium while the payload is read:
// the run history names the payload by it, so that an earlier run with the same bytes can be
// recognised whatever the file was called. Used from the main thread only.

#include <cstddef>
#include <memory>
#include <string>

#include "platform/bytes.h"

namespace zentup {

class PayloadDigest {
 public:
  PayloadDigest();
  ~PayloadDigest();
  PayloadDigest(const PayloadDigest&) = delete;
  PayloadDigest& operator=(const PayloadDigest&) = delete;

  // Adds the next bytes of the payload.
  void add(const void* bytes, std::size_t count);
  // The digest of every byte added so far, as 64 lower-case hexadecimal digits. The digest
  // is finished by this call: add() starts anew afterwards.
  std::string finishHex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256Hex(const Bytes& bytes);

}  // namespace zentup
