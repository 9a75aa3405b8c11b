#pragma once
// Percent-encoding with the URL encode sets, percent-decoding, and the
// application/x-www-form-urlencoded reader.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::url {

// The encode sets of the URL standard, each a superset of the one before it.
enum class EncodeSet : std::uint8_t {
  c0_control,     // C0 controls and every byte above 0x7E
  fragment,       // + space " < > `
  query,          // c0_control + space " # < >
  special_query,  // query + '
  path,           // query + ? ^ ` { }
  userinfo,       // path + / : ; = @ [ \ ] |
  component,      // userinfo + $ % & + ,
  form,           // component + ! ' ( ) ~ (application/x-www-form-urlencoded)
};

// Whether `byte` is in `set` (every byte >= 0x80 is in every set).
bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `input` to `out`, writing each byte of `set` as %XX (upper-case hex). With
// `space_as_plus`, a space becomes "+" instead (form encoding).
void percent_encode_into(std::string& out, std::string_view input, EncodeSet set,
                         bool space_as_plus = false);
std::string percent_encode(std::string_view input, EncodeSet set, bool space_as_plus = false);

// Replaces each "%" followed by two hex digits with that byte; anything else is kept.
// The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view input);

// percent_decode followed by text::repair_utf8.
std::string percent_decode_utf8(std::string_view input);

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Reads application/x-www-form-urlencoded text (a query without its "?"): pairs split at "&",
// empty pieces skipped, name and value split at the first "=", "+" read as a space, percent
// escapes decoded, then UTF-8 with invalid sequences replaced.
FormPairs form_decode(std::string_view input);

}  // namespace velmora::url
