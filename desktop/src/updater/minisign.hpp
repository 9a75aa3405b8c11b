#pragma once
// Minisign signatures: reading a signature file and verifying it against a public key.
//
// A signature file has four lines: an untrusted comment, the Base64 of the algorithm tag,
// the key id and the 64-byte Ed25519 signature, a trusted comment, and the Base64 of the
// global signature over the signature and the trusted comment's text. Tag "ED" signs the
// BLAKE2b-512 hash of the file, tag "Ed" (legacy) the file itself.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"
#include "updater/pubkey.hpp"

namespace velmora::updater {

struct MinisignSignature {
  bool prehashed = true;  // "ED"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Reads a signature file's text. Fails with invalid_request.
Result<MinisignSignature> parse_signature(std::string_view text);

// Checks that `key` made `signature` over `message`: the key ids agree and both the signature
// and the global signature verify. Fails with forbidden.
Status verify(const MinisignKey& key, const MinisignSignature& signature,
              std::span<const std::uint8_t> message);
// The same over a file's bytes, read in pieces.
Status verify_file(const MinisignKey& key, const MinisignSignature& signature,
                   const std::filesystem::path& file);

}  // namespace velmora::updater
