// Fuzzes the image cache's file reader and its rules for keys. The input is a cache file's
// bytes, and the same bytes as a cache key. Besides the sanitizers' checks it traps when a
// file that was read does not match its bytes or carries a type unfit for a header, or when
// a key's file name could name anything but one plain file of that key.

#include <cstdint>
#include <string>

#include "fuzz/support.hpp"
#include "imagecache/imagecache.hpp"

namespace {

using namespace velmora;
using fuzz::require;

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// URL-safe Base64 without padding, decoded; traps on a character outside the alphabet.
std::string decode(std::string_view name) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : name) {
    int v = sextet(c);
    require(v >= 0);
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

void check_entry(std::string_view bytes) {
  auto image = imagecache::parse_entry(bytes);
  if (!image) return;
  for (unsigned char c : image->content_type) require(c >= 0x20 && c != 0x7F);
  std::string written = image->content_type + "\n";
  written.append(image->body->begin(), image->body->end());
  require(written == bytes);
}

void check_key(std::string_view key) {
  std::string name = imagecache::file_name(key);
  require(name.size() == (key.size() * 4 + 2) / 3);
  require(decode(name) == key);
  if (!name.empty()) require(name != "." && name != "..");
  for (int status : {200, 404}) {
    auto policy = imagecache::policy(key, status, "image/png", key.size());
    if (policy == imagecache::Policy::persistent) require(imagecache::versioned_avatar(key));
    if (status != 200 || key.empty()) require(policy == imagecache::Policy::skip);
  }
  require(imagecache::policy(key, 200, "text/html", 1) == imagecache::Policy::skip);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = fuzz::text_of(data, size);
  check_entry(bytes);
  check_key(bytes);
  return 0;
}
