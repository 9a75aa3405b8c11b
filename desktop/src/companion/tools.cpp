#include "companion/tools.hpp"

#include <cstdlib>
#include <vector>

#include "runtime/runtime.hpp"

namespace velmora::companion {

std::uint64_t now_ms() {
  return now_ms(rt::get().clock());
}

std::uint64_t now_ms(const rt::Clock& clock) {
  auto ms = clock.wall_ms();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

namespace tools {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one scalar value at `i`; answers its length, or 0 for an invalid sequence (then
// one byte is to be skipped).
std::size_t decode(std::string_view s, std::size_t i, char32_t& out) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  if (c < 0x80) {
    out = c;
    return 1;
  }
  std::size_t len;
  char32_t v;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, v = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, v = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(k) & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  out = v;
  return len;
}

void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The scalar values of `text`, invalid sequences read as U+FFFD.
std::vector<char32_t> scalars(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    std::size_t n = decode(text, i, c);
    out.push_back(n ? c : REPLACEMENT);
    i += n ? n : 1;
  }
  return out;
}

// The Unicode White_Space property.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_clean_id(std::string_view text) {
  if (text.empty() || text.size() > 80) return false;
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> clean_id(std::string_view text) {
  if (!is_clean_id(text)) return std::nullopt;
  return std::string(text);
}

std::string short_text(std::string_view text, std::size_t n) {
  std::vector<char32_t> words;
  bool pending_space = false;
  for (char32_t c : scalars(text)) {
    if (is_space(c)) {
      pending_space = !words.empty();
      continue;
    }
    if (pending_space) words.push_back(U' ');
    pending_space = false;
    words.push_back(c);
  }
  std::string out;
  std::size_t keep = std::min(n, words.size());
  for (std::size_t i = 0; i < keep; ++i) encode(words[i], out);
  if (words.size() > n) out += "\u2026";
  return out;
}

std::string lossy_utf8(std::string_view text) {
  if (valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (char32_t c : scalars(text)) encode(c, out);
  return out;
}

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    std::size_t n = decode(text, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string_view trim_space(std::string_view text) {
  std::optional<std::size_t> start;
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = REPLACEMENT;
    std::size_t n = decode(text, i, c);
    n = n ? n : 1;
    if (!is_space(c)) {
      if (!start) start = i;
      end = i + n;
    }
    i += n;
  }
  return start ? text.substr(*start, end - *start) : std::string_view();
}

std::optional<std::string> text_arg(const Json& args, std::string_view key) {
  return json::get_string(args, key);
}

std::string missing(std::string_view key) {
  return "missing_" + std::string(key);
}

std::optional<std::uint64_t> unsigned_arg(const Json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  return std::nullopt;
}

std::string shown_arguments(const Json& value) {
  if (!value.is_object() || value.empty()) return {};
  return short_text(json::dump(value, 2), 600);
}

const Json& tools_of(const Json& server) {
  static const Json none = Json::array();
  if (!server.is_object()) return none;
  auto it = server.find("tools");
  return it != server.end() && it->is_array() ? *it : none;
}

std::string expand(std::string_view path, std::string_view home) {
  std::string_view trimmed = trim_space(path);
  if (trimmed.empty() || trimmed.front() != '~') return std::string(trimmed);
  std::string_view rest = trimmed.substr(1);
  if (!rest.empty() && rest.front() != '/') return std::string(trimmed);  // "~name"
  return std::string(home) + std::string(rest);
}

std::string expand(std::string_view path) {
  const char* home = std::getenv("HOME");
  std::string_view text = home ? home : "";
  return expand(path, valid_utf8(text) ? text : std::string_view());
}

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    char32_t c;
    std::size_t len = decode(text, i, c);
    i += len ? len : 1;
  }
  return std::string(text.substr(0, i));
}

}  // namespace tools
}  // namespace velmora::companion
