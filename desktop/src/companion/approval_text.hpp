#pragma once
// What an approval shows the user. The user approves only what they can see, so an approval
// carries the whole text it grants (a text too long to show is not asked at all), and the
// characters that change how text is drawn without being seen themselves (bidi controls,
// zero-width characters, the rest of Unicode's format characters, and control characters)
// are shown as visible marks instead of being applied.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::companion::approval {

// The most characters (Unicode scalar values) an approval's subject or detail may have, once
// its marks are written.
inline constexpr std::size_t TEXT_MAX = 32'768;

// Whether `c` is drawn as nothing or changes how the text around it is drawn: a format
// character (General_Category Cf), a default-ignorable filler, a control character other than
// tab and line feed, or a line or paragraph separator. Any thread.
bool invisible(char32_t c);

// `text` as valid UTF-8 (each ill-formed subpart as U+FFFD) in which every character that
// `invisible` names is written as "<U+XXXX>" (at least four upper-case hex digits). Any
// thread.
std::string visible(std::string_view text);

// Whether `visible(text)` holds at most TEXT_MAX characters. Any thread.
bool fits(std::string_view text);

}  // namespace velmora::companion::approval
