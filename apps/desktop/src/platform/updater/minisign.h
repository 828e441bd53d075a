// Verification of minisign signatures (Ed25519, optionally over the
// BLAKE2b-512 hash of the data), with keys and signatures in their file
// forms wrapped once more in Base64, as the release feed carries them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tolvane::platform::updater {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512(data)
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over signature || trusted comment
};

// Base64 of a public key file: "untrusted comment: ..." and the key line.
Result<MinisignKey> decode_public_key(std::string_view base64_text);
// Base64 of a signature file: untrusted comment, signature line, trusted
// comment, global signature line.
Result<MinisignSignature> decode_signature(std::string_view base64_text);

// Checks the key id, the signature of the data and the global signature.
Status verify(const MinisignKey& key, const MinisignSignature& signature, std::string_view data);

// decode_public_key + decode_signature + verify.
Status verify_minisign(std::string_view pubkey_base64, std::string_view signature_base64, std::string_view data);

}  // namespace tolvane::platform::updater
