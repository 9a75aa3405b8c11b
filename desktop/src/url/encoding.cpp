#include "url/encoding.hpp"

#include <array>

#include "text/number.hpp"
#include "text/utf8.hpp"

namespace velmora::url {
namespace {

// Percent escapes take upper-case digits, as the URL standard writes them (bytes written as hex
// elsewhere, `text::to_hex`, are lower-case).
constexpr char kHex[] = "0123456789ABCDEF";

// The ASCII bytes each set adds to the one before it.
constexpr std::string_view kAdded[] = {
    "",            // c0_control
    " \"<>`",      // fragment (built on c0_control)
    " \"#<>",      // query (built on c0_control)
    "'",           // special_query (built on query)
    "?^`{}",       // path (built on query)
    "/:;=@[\\]|",  // userinfo (built on path)
    "$%&+,",       // component (built on userinfo)
    "!'()~",       // form (built on component)
};

using Table = std::array<std::array<bool, 128>, 8>;

constexpr Table build_tables() {
  Table t{};
  auto add = [&t](int set, int from) {
    if (from >= 0) t[set] = t[from];
    for (char c : kAdded[set]) t[set][static_cast<unsigned char>(c)] = true;
  };
  for (int b = 0; b < 0x20; ++b) t[0][b] = true;
  t[0][0x7F] = true;
  add(1, 0);
  add(2, 0);
  add(3, 2);
  add(4, 2);
  add(5, 4);
  add(6, 5);
  add(7, 6);
  return t;
}

constexpr Table kTables = build_tables();

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  if (byte >= 0x80) return true;
  return kTables[static_cast<int>(set)][byte];
}

void percent_encode_into(std::string& out, std::string_view input, EncodeSet set,
                         bool space_as_plus) {
  for (char c : input) {
    auto byte = static_cast<unsigned char>(c);
    if (space_as_plus && byte == ' ') {
      out += '+';
    } else if (in_encode_set(byte, set)) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

std::string percent_encode(std::string_view input, EncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(input.size());
  percent_encode_into(out, input, set, space_as_plus);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size()) {
      int hi = text::hex_digit(input[i + 1]);
      int lo = text::hex_digit(input[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += input[i];
  }
  return out;
}

std::string percent_decode_utf8(std::string_view input) {
  return text::repair_utf8(percent_decode(input));
}

FormPairs form_decode(std::string_view input) {
  FormPairs pairs;
  auto decode = [](std::string_view part) {
    std::string plain(part);
    for (char& c : plain) {
      if (c == '+') c = ' ';
    }
    return percent_decode_utf8(plain);
  };
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view piece = input.substr(start, end - start);
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      std::string_view name = piece.substr(0, eq);
      std::string_view value =
          eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
      pairs.emplace_back(decode(name), decode(value));
    }
    start = end + 1;
  }
  return pairs;
}

}  // namespace velmora::url
