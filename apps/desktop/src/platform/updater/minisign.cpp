#include "platform/updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace tolvane::platform::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::optional<std::string> base64_decode(std::string_view text) {
  text = trim(text);
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  return lines;
}

std::string hex_id(const std::array<std::uint8_t, 8>& id) {
  // minisign shows key ids as the little-endian 64-bit number in upper-case hex.
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (int i = 7; i >= 0; --i) {
    out += digits[id[i] >> 4];
    out += digits[id[i] & 15];
  }
  return out;
}

}  // namespace

Result<MinisignKey> decode_public_key(std::string_view base64_text) {
  auto file = base64_decode(base64_text);
  if (!file) return make_error("Invalid public key: the key text is not valid Base64");
  auto lines = lines_of(*file);
  if (lines.size() != 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted)
    return make_error("Invalid public key: expected an untrusted comment line and a key line");
  auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != 42) return make_error("Invalid public key: the key line is malformed");
  if (raw->compare(0, 2, "Ed") != 0) return make_error("Invalid public key: unsupported signature algorithm");
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

Result<MinisignSignature> decode_signature(std::string_view base64_text) {
  auto file = base64_decode(base64_text);
  if (!file) return make_error("Invalid signature: the signature text is not valid Base64");
  auto lines = lines_of(*file);
  if (lines.size() != 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted)
    return make_error("Invalid signature: expected untrusted comment, signature, trusted comment and global signature lines");
  auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != 74) return make_error("Invalid signature: the signature line is malformed");
  MinisignSignature sig;
  if (raw->compare(0, 2, "Ed") == 0) {
    sig.prehashed = false;
  } else if (raw->compare(0, 2, "ED") == 0) {
    sig.prehashed = true;
  } else {
    return make_error("Invalid signature: unsupported signature algorithm");
  }
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return make_error("Invalid signature: the global signature line is malformed");
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Status verify(const MinisignKey& key, const MinisignSignature& sig, std::string_view data) {
  if (!sodium_ready()) return make_error("Signature verification failed: the crypto library did not start");
  if (key.key_id != sig.key_id)
    return make_error("The update was signed with a different key (key id " + hex_id(sig.key_id) +
                      ") than the one it must verify against (key id " + hex_id(key.key_id) + ")");
  int rc;
  if (sig.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    rc = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.public_key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size(), key.public_key.data());
  }
  if (rc != 0) return make_error("Signature verification failed: the update does not match its signature");
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.public_key.data()) != 0)
    return make_error("Signature verification failed: the trusted comment does not match its signature");
  return ok_status();
}

Status verify_minisign(std::string_view pubkey_base64, std::string_view signature_base64, std::string_view data) {
  auto key = TVN_TRY(decode_public_key(pubkey_base64));
  auto sig = TVN_TRY(decode_signature(signature_base64));
  return verify(key, sig, data);
}

}  // namespace tolvane::platform::updater
