#include "updater/pubkey.hpp"

#include <algorithm>

#include "text/ascii.hpp"

namespace velmora::updater {
namespace {

// Two lines and a little more; anything longer is not a key file.
constexpr std::size_t kKeyTextLimit = 4096;
constexpr std::size_t kKeyBytes = 2 + 8 + 32;

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The line of `text` that begins at `from`, without its line end ("\n" or "\r\n"); `from` moves
// to the next line.
std::string_view next_line(std::string_view text, std::size_t& from) {
  std::string_view rest = text.substr(std::min(from, text.size()));
  std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  from += end == std::string_view::npos ? rest.size() : end + 1;
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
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
  if (base64.size() > kKeyTextLimit) return invalid;
  auto text = decode_base64(base64, base64.ends_with('='));
  if (!text) return invalid;

  // As minisign reads a public key file: the first line is a comment of any text, the second
  // the Base64 of the key.
  std::size_t at = 0;
  next_line(*text, at);
  if (at >= text->size()) return invalid;
  const std::string_view key_line = text::trim(next_line(*text, at));
  auto key = decode_base64(key_line, true);
  if (!key || key->size() != kKeyBytes || key->substr(0, 2) != "Ed") return invalid;
  MinisignKey result;
  for (std::size_t i = 0; i < 8; ++i) result.key_id[i] = static_cast<std::uint8_t>((*key)[2 + i]);
  for (std::size_t i = 0; i < 32; ++i) {
    result.ed25519[i] = static_cast<std::uint8_t>((*key)[10 + i]);
  }
  return result;
}

}  // namespace velmora::updater
