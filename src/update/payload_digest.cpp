#include "update/payload_digest.h"

#include <sodium.h>

namespace zentup {

struct PayloadDigest::State {
  crypto_hash_sha256_state hash;
};

namespace {

// libsodium chooses its implementations once; later calls do nothing. Its SHA-256 has one
// portable implementation, which works whatever the answer.
void initialiseSodium() {
  static const bool initialised = sodium_init() >= 0;
  (void)initialised;
}

}  // namespace

PayloadDigest::PayloadDigest() : state_(std::make_unique<State>()) {
  initialiseSodium();
  crypto_hash_sha256_init(&state_->hash);
}

PayloadDigest::~PayloadDigest() = default;

void PayloadDigest::add(const void* bytes, std::size_t count) {
  crypto_hash_sha256_update(&state_->hash, static_cast<const unsigned char*>(bytes), count);
}

std::string PayloadDigest::finishHex() {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state_->hash, digest);
  crypto_hash_sha256_init(&state_->hash);
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof(hex), digest, sizeof(digest));
  return std::string(hex, 2 * crypto_hash_sha256_BYTES);
}

std::string sha256Hex(const Bytes& bytes) {
  PayloadDigest digest;
  digest.add(bytes.data(), bytes.size());
  return digest.finishHex();
}

}  // namespace zentup
