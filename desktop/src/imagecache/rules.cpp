// The image cache's rules: which answers it keeps, the file name of a key and the format of
// a cache file. Pure functions of their input.

#include "imagecache/imagecache.hpp"

#include "text/utf8.hpp"

namespace velmora {
namespace imagecache {

// The path must end in "/avatar" and some query piece must be "v=" with at least one character
// after it. For "/u/7/avatar?s=64&v=3" the first piece "s=64" fails and the second, "v=3", passes;
// "?v=" alone is two characters long and is turned down.
bool versioned_avatar(std::string_view key) {
  auto q = key.find('?');
  std::string_view path = key.substr(0, q);
  // The test for a missing "?" has to come before the query is cut, because npos + 1 wraps to 0
  // and the whole key would be read as a query.
  if (!path.ends_with("/avatar") || q == std::string_view::npos) return false;
  std::string_view query = key.substr(q + 1);
  std::size_t start = 0;
  for (;;) {
    auto amp = query.find('&', start);
    auto piece = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
    if (piece.size() >= 3 && piece.substr(0, 2) == "v=") return true;
    if (amp == std::string_view::npos) return false;
    start = amp + 1;
  }
}

Policy policy(std::string_view key, int status, std::string_view content_type,
              std::size_t body_length) {
  if (status != 200) return Policy::skip;
  if (body_length == 0 || body_length > MAX_BODY) return Policy::skip;
  if (content_type.substr(0, 6) != "image/") return Policy::skip;
  // Tested before the folder names, so a versioned avatar whose path also holds "/files/" is
  // persistent, not short-lived.
  if (versioned_avatar(key)) return Policy::persistent;
  // Only the path counts here: "/files/" inside a query parameter does not make an answer
  // short-lived.
  std::string_view path = key.substr(0, key.find('?'));
  if (path.find("/files/") != std::string_view::npos ||
      path.find("/workspace/") != std::string_view::npos)
    return Policy::short_lived;
  return Policy::skip;
}

// Three bytes become four characters of six bits each, and a shorter tail is written without "=".
// The alphabet has no "/", so a key full of slashes still gives a single path component. "Ma"
// becomes "TWE".
std::string file_name(std::string_view key) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((key.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto byte = [&](std::size_t k) {
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended, which would
    // spill ones into the neighbouring bytes of the group.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(key[k]));
  };
  for (; i + 3 <= key.size(); i += 3) {
    std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  // One byte left over gives two characters and two bytes give three; the missing low bits are
  // zero.
  if (key.size() - i == 1) {
    std::uint32_t v = byte(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (key.size() - i == 2) {
    std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<CachedImage> parse_entry(std::string_view bytes) {
  auto lf = bytes.find('\n');
  if (lf == std::string_view::npos) return std::nullopt;
  std::string_view type = bytes.substr(0, lf);
  if (!text::valid_utf8(type)) return std::nullopt;
  // The type becomes a response header: control characters make it unusable.
  for (unsigned char c : type) {
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  }
  // A line feed at the very end leaves an empty body, and line feeds after the first stay part of
  // the body.
  std::string_view rest = bytes.substr(lf + 1);
  auto body = std::make_shared<const std::vector<std::uint8_t>>(rest.begin(), rest.end());
  return CachedImage{std::string(type), std::move(body)};
}

}  // namespace imagecache
}  // namespace velmora
