// A payload's minisign signature: both algorithms verified with the trusted key, its key id as
// minisign shows it, and every way a signature fails. The key pair, payload and signatures were
// made once with Debian's minisign 0.11 for these tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/payload_signature.h"

namespace zentup {
namespace {

// Public key lines in minisign's base64 form. Only kPublicKey matches the two signatures below;
// kOtherKey is a key that did not sign them.
const char* const kPublicKey = "RWSySV4+nDbniFHLJE37KccES76KgyfD6tsv0azej/m2+z7E+2uA7DkI";
const char* const kOtherKey = "RWRtTRbCGYD5obTfzn8gKIbHg1IpsZvtfh7YdvynquDn37IWKOBsu6VI";
// The signed bytes, with CRLF line ends. Changing any of them turns the Verified cases into
// BadSignature.
const char* const kPayload = "S0 payload for tests\r\nS309000010001122334455\r\n";
// minisign -S -t "zentup test payload 4713": the payload's BLAKE2b-512 hash signed ("ED").
const char* const kPrehashed =
    "untrusted comment: signature from minisign secret key\n"
    "RUSySV4+nDbniIsEH9GuMZgSLjtGVEDASfbKhA4A0PHaCGt0krC4/RQNAnEjcemLJN+Ba7a3BMC5j2TEC0uKFX+N88XJEBYIHgw=\n"
    "trusted comment: zentup test payload 4713\n"
    "Ybhzpz5NnQr4l9ynZvKCMzlrhnNlX4E1498h/TG5pWfvPIdBDdTKI7pWY9jQYxxRO9wTx+dfXUtkaYG9400tCw==\n";
// minisign -S -l: the payload itself signed ("Ed").
const char* const kLegacy =
    "untrusted comment: signature from minisign secret key\n"
    "RWSySV4+nDbniMGemJauNo6/8tJ4eBhz4leNPHzSc6mlViLwQ3bcsgAc+MdyS53B3GxpbuXSPVlyYjW2WjapxVEujxMDnpN7BgI=\n"
    "trusted comment: zentup test payload, legacy\n"
    "nu4TINMZVNGbQAH1QTTFn2pGQREIi9TAeg6beZtPMrcUqRCUVSHrqVghk+7H/qOGZjhEDKvzfSPwACO0NCtgBQ==\n";

// Copies each char of the text as one byte, with no terminating zero added.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Replaces only the first occurrence. The text must contain `from`, since a find that returns npos
// makes replace throw std::out_of_range.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

// Leading blanks and a trailing CRLF are accepted around the key. The id is expected as sixteen
// upper-case hex digits. Empty text, non-base64 text, a truncated key and a minisign comment line
// are all refused.
TEST(PayloadKey, ReadFromThePublicKeyLineAndShownAsMinisignShowsIt) {
  const auto key = trustedPayloadKeyFromText(std::string("  ") + kPublicKey + "\r\n");
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(keyIdText(key->id), "88E7369C3E5E49B2");
  for (const char* bad : {"", "not base64!", "RWSySV4+nDbn", "untrusted comment: minisign public key 88E7369C3E5E49B2"}) {
    EXPECT_FALSE(trustedPayloadKeyFromText(bad).has_value()) << bad;
  }
}

// `trusted` holds key texts, parsed into keys for each case. `comment` is the trusted comment
// expected back, empty for every verdict except Verified.
struct SignatureCase {
  const char* name;
  std::string payload;
  std::string signature;
  std::vector<const char*> trusted;
  SignatureVerdict verdict;
  std::string comment;
};

// The cases cover both signing modes and a key list where the matching key comes second. They also
// cover CRLF ends in the signature, an empty key list, a change to the payload or to the trusted
// comment, and three malformed signatures.
TEST(PayloadSignature, EachVerdict) {
  const std::vector<SignatureCase> cases = {
      {"prehashed", kPayload, kPrehashed, {kOtherKey, kPublicKey}, SignatureVerdict::Verified,
       "zentup test payload 4713"},
      {"legacy", kPayload, kLegacy, {kPublicKey}, SignatureVerdict::Verified, "zentup test payload, legacy"},
      {"Windows line ends", kPayload, replaced(replaced(kPrehashed, "key\n", "key\r\n"), "4713\n", "4713\r\n"),
       {kPublicKey}, SignatureVerdict::Verified, "zentup test payload 4713"},
      {"another key", kPayload, kPrehashed, {kOtherKey}, SignatureVerdict::UnknownKey, ""},
      {"no key at all", kPayload, kLegacy, {}, SignatureVerdict::UnknownKey, ""},
      {"payload changed after signing", std::string(kPayload) + "S9", kPrehashed, {kPublicKey},
       SignatureVerdict::BadSignature, ""},
      {"legacy payload changed", replaced(kPayload, "tests", "Tests"), kLegacy, {kPublicKey},
       SignatureVerdict::BadSignature, ""},
      {"trusted comment changed", kPayload, replaced(kPrehashed, "4713", "4714"), {kPublicKey},
       SignatureVerdict::BadSignature, ""},
      {"not a signature", kPayload, "hello\n", {kPublicKey}, SignatureVerdict::Unreadable, ""},
      {"a line missing", kPayload, replaced(kPrehashed, "trusted comment: zentup test payload 4713\n", ""),
       {kPublicKey}, SignatureVerdict::Unreadable, ""},
      {"an unknown algorithm", kPayload, replaced(kPrehashed, "RUSy", "RVSy"), {kPublicKey},
       SignatureVerdict::Unreadable, ""},
  };
  for (const SignatureCase& c : cases) {
    std::vector<TrustedPayloadKey> trusted;
    // Dereferencing without a check relies on every key text in the table parsing.
    for (const char* text : c.trusted) trusted.push_back(*trustedPayloadKeyFromText(text));
    const SignatureCheck result = verifyPayloadSignature(bytesOf(c.payload), c.signature, trusted);
    EXPECT_EQ(result.verdict, c.verdict) << c.name;
    EXPECT_EQ(result.trustedComment, c.comment) << c.name;
    // A key id is compared only for signatures that could be parsed. For UnknownKey and
    // BadSignature the id of the signing key is still expected.
    if (c.verdict != SignatureVerdict::Unreadable) {
      EXPECT_EQ(result.keyId, "88E7369C3E5E49B2") << c.name;
    }
  }
}

// Verified maps to empty text, so only the failing verdicts carry a word for the refusal.
TEST(PayloadSignature, VerdictWordsOfTheRefusal) {
  EXPECT_EQ(verdictText(SignatureVerdict::Missing), "missing");
  EXPECT_EQ(verdictText(SignatureVerdict::UnknownKey), "unknown key");
  EXPECT_EQ(verdictText(SignatureVerdict::BadSignature), "bad signature");
  EXPECT_EQ(verdictText(SignatureVerdict::Unreadable), "unreadable");
  EXPECT_EQ(verdictText(SignatureVerdict::Verified), "");
}

}  // namespace
}  // namespace zentup
