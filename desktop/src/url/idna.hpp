#pragma once
// International domain names: the UTS #46 mapping to ASCII that the URL standard's host parser
// applies to a domain written with characters outside ASCII.

#include <optional>
#include <string>
#include <string_view>

namespace velmora::url {

// The ASCII form of `domain` (UTF-8) after UTS #46 ToASCII with the URL standard's options:
// nontransitional, bidi and joiner rules checked, hyphen positions, label lengths and STD3
// rules not checked. Characters that UTS #46 maps to nothing (soft hyphens, zero-width
// characters) are removed and the full-stop variants separate labels. None when the name is
// not valid under those rules. Any thread.
std::optional<std::string> unicode_to_ascii(std::string_view domain);

}  // namespace velmora::url
