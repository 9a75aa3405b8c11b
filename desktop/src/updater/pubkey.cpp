#include "updater/pubkey.hpp"

#include <cstdio>

namespace velmora::updater {
namespace {

constexpr std::size_t kKeyTextLength = 152;
constexpr std::size_t kLineLength = 56;
constexpr std::string_view kCommentHead = "untrusted comment: ";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The key id as minisign names it: the 8 bytes read as a little-endian number, in hex.
std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  std::string text;
  char digits[3];
  for (std::size_t i = id.size(); i-- > 0;) {
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    text += digits;
  }
  return text;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text, bool padded) {
  std::size_t pad = 0;
  if (padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    text.remove_suffix(pad);
  } else if (text.size() % 4 == 1) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int value = sextet(c);
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  // The bits left over must be zero, as an encoder writes them.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

Result<MinisignKey> parse_update_key(std::string_view base64) {
  const Error invalid{ErrorKind::invalid_request};
  if (base64.size() != kKeyTextLength) return invalid;
  auto text = decode_base64(base64, false);
  if (!text || text->size() != 2 * (kLineLength + 1)) return invalid;

  const std::string_view file = *text;
  const std::string_view comment = file.substr(0, kLineLength);
  const std::string_view key_line = file.substr(kLineLength + 1, kLineLength);
  if (file[kLineLength] != '\n' || file.back() != '\n') return invalid;
  if (comment.substr(0, kCommentHead.size()) != kCommentHead) return invalid;
  const std::string_view named_id = comment.substr(kLineLength - 16);
  for (char c : named_id) {
    if (!is_hex(c)) return invalid;
  }

  auto key = decode_base64(key_line, true);
  if (!key || key->size() != 2 + 8 + 32 || key->substr(0, 2) != "Ed") return invalid;
  MinisignKey result;
  for (std::size_t i = 0; i < 8; ++i) result.key_id[i] = static_cast<std::uint8_t>((*key)[2 + i]);
  for (std::size_t i = 0; i < 32; ++i) {
    result.ed25519[i] = static_cast<std::uint8_t>((*key)[10 + i]);
  }
  if (!same_ignoring_case(named_id, key_id_text(result.key_id))) return invalid;
  return result;
}

}  // namespace velmora::updater
