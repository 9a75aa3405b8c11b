/*
 * Turns the host part of a URL into a typed Host with one normal spelling. parse_host picks the
 * branch: brackets mean IPv6, a non-special scheme gives an empty or opaque host, and otherwise
 * the text is percent-decoded, run through parse_domain and, if its last label is numeric, read as
 * IPv4. Addresses are parsed to their binary value and serialized again, so different spellings of
 * one address give the same text.
 */
#include "url/host.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "text/ascii.hpp"
#include "text/number.hpp"
#include "url/encoding.hpp"
#include "url/idna.hpp"

namespace velmora::url {
namespace {

using text::hex_digit;
using text::is_ascii_digit;

bool is_forbidden_host_byte(unsigned char c) {
  // The length is given because the list starts with a NUL byte, at which a plain literal would
  // end.
  static constexpr std::string_view kForbidden("\0\t\n\r #/:<>?@[\\]^|", 17);
  return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Returns at least one part, so callers may use back(): "" gives one empty part and "a." gives "a"
// and "". The parts are views into `input`.
std::vector<std::string_view> split_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// One part of an IPv4 address. Values that do not fit 32 bits come back as 2^32 + 1, which
// every caller refuses, so long inputs cannot overflow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  // "0x10" is 16, "010" is 8 and "08" fails as octal. A lone "0" is decimal, and a bare "0x"
  // leaves no digits and reads as 0.
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t kTooBig = (std::uint64_t{1} << 32) + 1;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit = hex_digit(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Clamping in each round keeps the next multiplication far below 64 bits. The scan goes on, so
    // a bad digit later in the text is still refused.
    if (value > kTooBig) value = kTooBig;
  }
  return value;
}

// Whether the URL standard reads `domain` as an IPv4 address (its last label is numeric).
bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  // One trailing dot is ignored, so "1.2.3.4." still counts as an address.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // The decimal test also catches a label such as "09", which fails as octal. The host then goes
  // to parse_ipv4 and is refused, rather than passing as a domain.
  return text::is_decimal(last) || parse_ipv4_number(last).has_value();
}

// The URL standard's domain parser, not strict: a domain written in ASCII is only lowercased
// (whatever "xn--" labels it holds, as browsers load them); any other is mapped by UTS #46.
// The result must be a name that no URL reads otherwise.
Result<std::string> parse_domain(std::string_view domain) {
  const bool ascii = std::all_of(domain.begin(), domain.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string out;
  if (ascii) {
    out = text::ascii_lower(domain);
  } else if (auto mapped = unicode_to_ascii(domain)) {
    out = std::move(*mapped);
  } else {
    return ErrorKind::invalid_request;
  }
  if (out.empty()) return ErrorKind::invalid_request;
  // Checked on the result, not the input, because decoding and mapping can bring in delimiters:
  // "a%2Fb" arrives here as "a/b" and is refused.
  for (char c : out) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return ErrorKind::invalid_request;
  }
  return out;
}

// "%" is neither forbidden here nor in the c0_control set, so existing escapes stay as written;
// control bytes not refused above and non-ASCII bytes become escapes.
Result<Host> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return ErrorKind::invalid_request;
  }
  return Host{HostKind::opaque, percent_encode(input, EncodeSet::c0_control)};
}

}  // namespace

// The last part fills all the bytes the earlier ones leave. "192.168.257" has three parts, so the
// limit is 2^16 and 257 becomes the bytes 1 and 1: 192.168.1.1.
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto n = parse_ipv4_number(parts[i]);
    // Also refuses an empty part in the middle, as in "1..2".
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  std::size_t count = parts.size();
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // Four parts give 256 and a single part gives 2^32, which the clamped value of parse_ipv4_number
  // still exceeds.
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

// Fills `pieces` from the left, then moves whatever followed "::" to the right end. `piece` is the
// next index to write and `compress` the index just after the "::", or -1 without one.
std::optional<Ipv6Bytes> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> pieces{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int {
    // The end reads as -1, which equals no character, so looking ahead needs no bounds checks.
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" takes up one piece itself, so it stands for at least one zero.
    compress = ++piece;
  }
  while (at(p) != -1) {
    // Guards the writes below: a ninth piece would fall outside the array.
    if (piece == 8) return std::nullopt;
    // The colon after a piece is consumed with that piece, so one found here is the second of a
    // "::". Only one is allowed, since two would leave the number of zeros open.
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && hex_digit(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits were read as hex; stepping back lets the dotted part be read again as decimal.
      p -= static_cast<std::size_t>(length);
      // A dotted address fills two pieces, so it can start at index 6 at the latest.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int v4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
          int number = at(p) - '0';
          if (v4_piece == -1) {
            v4_piece = number;
          } else if (v4_piece == 0) {
            return std::nullopt;
          } else {
            v4_piece = v4_piece * 10 + number;
          }
          if (v4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share a piece: 1 and 2 give 0x0102. `piece` therefore moves on after the
        // second and the fourth.
        pieces[piece] = static_cast<std::uint16_t>(pieces[piece] * 0x100 + v4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // A single colon at the end, as in "1:2:", is refused. A fifth hex digit also stops here,
    // since it is neither a colon nor the end.
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    pieces[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // For "1::2:3", `compress` is 2 and `piece` is 4, so two pieces move: index 3 to 7, then 2 to
    // 6. Going from the right keeps their order, and the zeros swapped back fill the gap.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(pieces[piece], pieces[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  Ipv6Bytes bytes{};
  for (int i = 0; i < 8; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(pieces[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(pieces[i] & 0xFF);
  }
  return bytes;
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

std::string serialize_ipv6(const Ipv6Bytes& address) {
  std::array<unsigned, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = (address[2 * i] << 8) | address[2 * i + 1];
  // Starting at length 1 leaves a lone zero piece uncompressed. The strict comparison below keeps
  // the first of equally long runs.
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  // Not `text::to_hex`: an IPv6 piece is a 16-bit number written without leading zeros, as the
  // URL standard serializes it, not a run of bytes.
  static constexpr char kHexLower[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      // The piece before the run has already written one colon, so only a run at the very start
      // needs both.
      out += i == 0 ? "::" : ":";
      // The loop's own increment steps over the last piece of the run.
      i += best_len - 1;
      continue;
    }
    unsigned v = pieces[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned nibble = (v >> shift) & 0xF;
      // Leading zeros are skipped, but the last digit is always written, so a zero piece gives
      // "0".
      if (nibble != 0 || started || shift == 0) {
        out += kHexLower[nibble];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out;
}

Result<Host> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return ErrorKind::invalid_request;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return ErrorKind::invalid_request;
    return Host{HostKind::ipv6, "[" + serialize_ipv6(*address) + "]"};
  }
  // Without a special scheme no IPv4 reading takes place: "127.1" stays as text here, while a
  // special URL turns it into 127.0.0.1.
  if (!special) {
    if (input.empty()) return Host{HostKind::empty, ""};
    return parse_opaque_host(input);
  }
  if (input.empty()) return ErrorKind::invalid_request;
  // Percent escapes in a host stand for UTF-8; bytes that are not UTF-8 read as U+FFFD, which
  // no domain may hold.
  auto ascii = parse_domain(percent_decode_utf8(input));
  if (!ascii) return ascii.error();
  if (ends_in_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return ErrorKind::invalid_request;
    return Host{HostKind::ipv4, serialize_ipv4(*address)};
  }
  return Host{HostKind::domain, std::move(ascii.value())};
}

}  // namespace velmora::url
