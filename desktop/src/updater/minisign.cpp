/*
 * Reads a minisign signature file into its parts and verifies them with libsodium. parse_signature
 * checks only the form; the two verify functions reduce their input to the bytes that were signed,
 * either the content itself or its hash, and both end in check(), which compares the key ids and
 * then tests both signatures. A caller learns only that verification was refused, not which step
 * refused it.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace velmora::updater {
namespace {

// Both prefixes include the space after the colon, so what follows the prefix is exactly the
// comment's text.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kChunk = 1 << 16;

bool sodium_ready() {
  // Runs once, on the first call, and the result is kept. sodium_init returns 1 when the library
  // was already initialised, so only a negative value is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The next line of `text` from `at`, without its "\n" (or "\r\n").
std::string_view next_line(std::string_view text, std::size_t& at) {
  if (at >= text.size()) {
    // One past the end marks the text as used up. Missing lines therefore read as empty, and the
    // prefix and size checks in parse_signature reject them.
    at = text.size() + 1;
    return {};
  }
  std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(at, end - at);
  // A "\r" left here would become part of the trusted comment, and the global signature over that
  // text would no longer match.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  at = end + 1;
  return line;
}

// The signed part of the global signature: the signature followed by the trusted comment.
std::vector<std::uint8_t> global_message(const MinisignSignature& s) {
  std::vector<std::uint8_t> message(s.signature.begin(), s.signature.end());
  message.insert(message.end(), s.trusted_comment.begin(), s.trusted_comment.end());
  return message;
}

Status check(const MinisignKey& key, const MinisignSignature& s, const std::uint8_t* signed_bytes,
             std::size_t size) {
  const Error refused{ErrorKind::forbidden};
  if (!sodium_ready() || s.key_id != key.key_id) return refused;
  if (crypto_sign_verify_detached(s.signature.data(), signed_bytes, size, key.ed25519.data()) !=
      0) {
    return refused;
  }
  // The second signature covers the first one and the trusted comment, so a changed comment is
  // refused even when the content itself verifies.
  const auto global = global_message(s);
  if (crypto_sign_verify_detached(s.global_signature.data(), global.data(), global.size(),
                                  key.ed25519.data()) != 0) {
    return refused;
  }
  return ok_status();
}

}  // namespace

Result<MinisignSignature> parse_signature(std::string_view text) {
  const Error invalid{ErrorKind::invalid_request};
  std::size_t at = 0;
  const std::string_view untrusted = next_line(text, at);
  const std::string_view signature_line = next_line(text, at);
  const std::string_view trusted = next_line(text, at);
  const std::string_view global_line = next_line(text, at);
  if (untrusted.substr(0, kUntrusted.size()) != kUntrusted ||
      trusted.substr(0, kTrusted.size()) != kTrusted) {
    return invalid;
  }
  // Nothing may follow but line ends.
  for (std::size_t i = std::min(at, text.size()); i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') return invalid;
  }
  auto signature = decode_base64(signature_line, true);
  auto global = decode_base64(global_line, true);
  // The first block is 74 bytes: the tag at 0 to 1, the key id at 2 to 9 and the signature at 10
  // to 73. The exact sizes keep the copies below within bounds.
  if (!signature || signature->size() != 2 + 8 + 64 || !global || global->size() != 64) {
    return invalid;
  }
  MinisignSignature result;
  const std::string_view tag = std::string_view(*signature).substr(0, 2);
  if (tag == "ED") {
    result.prehashed = true;
  } else if (tag == "Ed") {
    result.prehashed = false;
  } else {
    return invalid;
  }
  std::memcpy(result.key_id.data(), signature->data() + 2, 8);
  std::memcpy(result.signature.data(), signature->data() + 10, 64);
  std::memcpy(result.global_signature.data(), global->data(), 64);
  result.trusted_comment = trusted.substr(kTrusted.size());
  return result;
}

Status verify(const MinisignKey& key, const MinisignSignature& signature,
              std::span<const std::uint8_t> message) {
  if (!sodium_ready()) return Error{ErrorKind::forbidden};
  if (!signature.prehashed) return check(key, signature, message.data(), message.size());
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  // Unkeyed and at the full 64 bytes, which has to match the streamed hash in verify_file.
  crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
  return check(key, signature, hash.data(), hash.size());
}

Status verify_file(const MinisignKey& key, const MinisignSignature& signature,
                   const std::filesystem::path& file) {
  const Error refused{ErrorKind::forbidden};
  if (!sodium_ready()) return refused;
  std::ifstream in(file, std::ios::binary);
  if (!in) return refused;
  std::vector<char> chunk(kChunk);
  if (!signature.prehashed) {
    // The legacy form signs the whole file: it has to be held at once.
    std::vector<std::uint8_t> whole;
    // The last read usually comes up short and fails, yet still delivers bytes, hence the gcount
    // test. A file of 100,000 bytes gives 65,536, then 34,464, then 0, which ends the loop.
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
      whole.insert(whole.end(), chunk.begin(), chunk.begin() + in.gcount());
    }
    if (in.bad()) return refused;
    return check(key, signature, whole.data(), whole.size());
  }
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>(chunk.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  // The loop ends the same way at the end of the file and on a read error; only bad() tells them
  // apart, so that a partly read file is not taken for the whole.
  if (in.bad()) return refused;
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return check(key, signature, hash.data(), hash.size());
}

}  // namespace velmora::updater
