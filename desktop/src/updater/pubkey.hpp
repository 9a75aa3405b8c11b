#pragma once
// The update key in its built-in form: the standard Base64 of a minisign public key file, a
// comment line and the Base64 of the key itself, as `minisign -G` writes it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace velmora::updater {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> ed25519{};
};

// Decodes standard Base64; padding is accepted only when `padded`, and then required.
std::optional<std::string> decode_base64(std::string_view text, bool padded);

// Reads the key file from its Base64 (with or without padding): the first line is an untrusted
// comment of any text; the second must be the Base64 of a minisign Ed25519 public key (the
// algorithm tag "Ed", the key id and 32 key bytes). Fails with invalid_request.
Result<MinisignKey> parse_update_key(std::string_view base64);

}  // namespace velmora::updater
