#pragma once
// The update key in its built-in form: the standard Base64 (no padding) of a two-line
// minisign public key file, a comment naming the key id and the Base64 of the key itself.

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

// Reads the key and checks its whole form: 152 characters that decode to 114 bytes, a
// comment line of 56 characters ending in the 16 hex digits of the key id, and a key line
// of 56 characters that decodes to the algorithm tag "Ed", that key id and 32 key bytes.
// Fails with invalid_request.
Result<MinisignKey> parse_update_key(std::string_view base64);

}  // namespace velmora::updater
