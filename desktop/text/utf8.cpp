/*
 * Walks UTF-8 forward, one decoding step at a time. decode_utf8 settles how many bytes a step
 * covers, for ill-formed input too, and checking, repairing, trimming and cutting advance by that
 * length, so they agree on where characters begin. A step takes at least one byte, which is what
 * ends the loops.
 */
#include "text/utf8.hpp"

#include <algorithm>

namespace velmora::text {
namespace {

// Where the first ill-formed subpart of `bytes` at or after `from` starts; the size when
// there is none.
std::size_t first_ill_formed(std::string_view bytes, std::size_t from) {
  std::size_t at = from;
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const Decoded step = decode_utf8(bytes, at);
    if (!step.valid) return at;
    at += step.length;
  }
  return at;
}

}  // namespace

Decoded decode_utf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  // The second byte's range shuts out overlong forms, surrogates and values above U+10FFFF.
  std::size_t trailing = 0;
  char32_t value = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    value = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    // A lead of 0x80 to 0xC1 or above 0xF4 starts no sequence; the defaults of Decoded make it a
    // one-byte ill-formed subpart.
    return {};
  }
  std::size_t length = 1;
  for (; length <= trailing; ++length) {
    if (at + length >= text.size()) return {REPLACEMENT_CHARACTER, length, false};
    const auto byte = static_cast<unsigned char>(text[at + length]);
    // Here length counts the bytes accepted so far and leaves out the one that failed, which the
    // next step reads afresh. In E2 82 62 the 62 fails at length 2, so reading resumes at the
    // letter b.
    if (byte < lower || byte > upper) return {REPLACEMENT_CHARACTER, length, false};
    // Only the second byte can have a narrowed range; later ones take the full 0x80 to 0xBF.
    lower = 0x80;
    upper = 0xBF;
    // Each trailing byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (byte & 0x3F);
  }
  return {value, length, true};
}

void append_utf8(std::string& out, char32_t scalar) {
  if ((scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF) scalar = REPLACEMENT_CHARACTER;
  if (scalar < 0x80) {
    out += static_cast<char>(scalar);
  } else if (scalar < 0x800) {
    out += static_cast<char>(0xC0 | (scalar >> 6));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  } else if (scalar < 0x10000) {
    out += static_cast<char>(0xE0 | (scalar >> 12));
    out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (scalar >> 18));
    out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  }
}

bool valid_utf8(std::string_view bytes) {
  return first_ill_formed(bytes, 0) == bytes.size();
}

std::string repair_utf8(std::string_view bytes) {
  std::size_t bad = first_ill_formed(bytes, 0);
  if (bad == bytes.size()) return std::string(bytes);
  std::string out;
  // A one-byte subpart grows to three bytes, so the result can be longer than the input.
  out.reserve(bytes.size() + 8);
  std::size_t done = 0;
  while (bad < bytes.size()) {
    out.append(bytes.substr(done, bad - done));
    out.append(REPLACEMENT);
    done = bad + decode_utf8(bytes, bad).length;
    bad = first_ill_formed(bytes, done);
  }
  out.append(bytes.substr(done));
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  // These starting values leave start at or above end when no character is kept, so empty or
  // all-white text gives an empty view.
  std::size_t start = text.size();
  std::size_t end = 0;  // just past the last character that is not white space
  for (std::size_t at = 0; at < text.size();) {
    const Decoded step = decode_utf8(text, at);
    if (!is_white_space(step.scalar)) {  // U+FFFD, which an ill-formed subpart reads as, is not
      start = std::min(start, at);
      end = at + step.length;
    }
    at += step.length;
  }
  return start < end ? text.substr(start, end - start) : std::string_view();
}

std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; count < n && at < text.size(); ++count) {
    at += decode_utf8(text, at).length;
  }
  // A step never reaches past the text, so a large n yields all of it.
  return text.substr(0, at);
}

}  // namespace velmora::text
