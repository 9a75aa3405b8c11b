#pragma once
// Small helpers that the agent host's modules share: id checks, shortened texts, UTF-8 and
// the wall clock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::rt {
class Clock;
}

namespace velmora::companion {

// Milliseconds since the Unix epoch on the run time's clock (or `clock`); 0 before the
// epoch.
std::uint64_t now_ms();
std::uint64_t now_ms(const rt::Clock& clock);

namespace tools {

// The code a tool answers for an id that fails `clean_id`.
inline constexpr std::string_view INVALID_ID = "invalid_id";

// True when `text` is 1 to 80 characters, each an ASCII letter or digit, "-" or "_".
bool is_clean_id(std::string_view text);
// `text` itself when it passes `is_clean_id`; else none (a tool then answers "invalid_id").
std::optional<std::string> clean_id(std::string_view text);

// `text` with every run of white space turned into one space and the ends trimmed, cut to
// `n` characters with "…" added when it was longer.
std::string short_text(std::string_view text, std::size_t n);

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);
bool valid_utf8(std::string_view text);
// The first `n` characters of a UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n);

}  // namespace tools
}  // namespace velmora::companion
