/*
 * Checks ids, shortens text, reads typed values out of JSON arguments and resolves home-relative
 * paths. The functions keep no changing state, so call order does not matter. The JSON readers
 * answer an unfit value with an empty optional, string or array instead of an error, and the
 * caller picks the error code.
 */
#include "companion/tools.hpp"

#include <cstdlib>
#include <vector>

#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace velmora::companion {
namespace tools {

bool is_clean_id(std::string_view text) {
  return text::is_plain_id(text, CLEAN_ID_MAX);
}

std::optional<std::string> clean_id(std::string_view text) {
  if (!is_clean_id(text)) return std::nullopt;
  return std::string(text);
}

std::string short_text(std::string_view input, std::size_t n) {
  std::vector<char32_t> words;
  bool pending_space = false;
  for (std::size_t at = 0; at < input.size();) {
    const text::Decoded step = text::decode_utf8(input, at);
    at += step.length;
    if (text::is_white_space(step.scalar)) {
      // White space only counts once a character is kept, which drops leading runs; a trailing run
      // sets the flag but no character follows to write the space.
      pending_space = !words.empty();
      continue;
    }
    if (pending_space) words.push_back(U' ');
    pending_space = false;
    words.push_back(step.scalar);
  }
  std::string out;
  std::size_t keep = std::min(n, words.size());
  for (std::size_t i = 0; i < keep; ++i) text::append_utf8(out, words[i]);
  // The limit counts code points, not bytes, and the ellipsis comes on top: "abcd" with n = 3
  // gives "abc…".
  if (words.size() > n) out += "\u2026";
  return out;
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
  // A non-negative number may also be stored as signed, so both forms are accepted.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  return std::nullopt;
}

std::string shown_arguments(const Json& value) {
  if (!value.is_object() || value.empty()) return {};
  return json::dump(value, 2);
}

const Json& tools_of(const Json& server) {
  // Static because the result is a reference; a found array instead lives only as long as
  // `server`.
  static const Json none = Json::array();
  if (!server.is_object()) return none;
  auto it = server.find("tools");
  return it != server.end() && it->is_array() ? *it : none;
}

std::string expand(std::string_view path, std::string_view home) {
  std::string_view trimmed = text::trim_white_space(path);
  if (trimmed.empty() || trimmed.front() != '~') return std::string(trimmed);
  std::string_view rest = trimmed.substr(1);
  if (!rest.empty() && rest.front() != '/') return std::string(trimmed);  // "~name"
  // "~/notes" with home "/home/u" gives "/home/u/notes".
  return std::string(home) + std::string(rest);
}

std::string expand(std::string_view path) {
  const char* home = std::getenv("HOME");
  std::string_view value = home ? home : "";
  return expand(path, text::valid_utf8(value) ? value : std::string_view());
}

}  // namespace tools
}  // namespace velmora::companion
