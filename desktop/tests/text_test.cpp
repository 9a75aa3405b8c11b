/*
 * Checks the text helpers: UTF-8 repair and decoding, white space, number parsing, trimming, case
 * folding, plain ids, hex and header lists. The larger tests walk a table of inputs and expected
 * results, naming the failing case through a trace or a message, and the rest compare single
 * calls. The tests share no state and can run in any order. Many inputs are written as byte
 * escapes, so that ill-formed text and exact lengths show in the source.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "text/ascii.hpp"
#include "text/casefold.hpp"
#include "text/headers.hpp"
#include "text/number.hpp"
#include "text/utf8.hpp"

namespace velmora::text {
namespace {

// U+FFFD repeated `n` times.
std::string fffd(int n) {
  // Counts characters, not bytes: each one is three bytes in UTF-8, so `fffd(2)` is six bytes
  // long.
  std::string out;
  for (int i = 0; i < n; ++i) out += REPLACEMENT;
  return out;
}

// Each case's bytes and what repairing them gives: one U+FFFD for each maximal ill-formed
// subpart, the way the WHATWG UTF-8 decoder reads them.
TEST(TextUtf8, RepairReplacesEachMaximalIllFormedSubpart) {
  // A subpart is as many bytes as could still begin a valid character. E2 82 before "b" could, so
  // both become one U+FFFD. 80 can never follow E0, so in E0 80 80 the lead stands alone, the
  // other two are strays, and the result is three. Some literals are split because a hex escape
  // would take a following "b" as another digit.
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"empty", "", ""},
      {"ASCII", "abc\x7F", "abc\x7F"},
      {"two bytes, lowest and highest", "\xC2\x80\xDF\xBF", "\xC2\x80\xDF\xBF"},
      {"three bytes", "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF",
       "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
      {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},
      {"four bytes, lowest and highest", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"U+FFFD itself", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      // Truncated sequences: the valid start is one subpart.
      {"cut three-byte before a letter",
       "a\xE2\x82"
       "b",
       "a" + fffd(1) + "b"},
      {"cut three-byte at the end", "a\xE2\x82", "a" + fffd(1)},
      {"cut four-byte at the end", "\xF0\x9F\x98", fffd(1)},
      {"cut four-byte before ASCII", "\xF0\x9F\x98x", fffd(1) + "x"},
      {"cut four-byte before a character", "\xF0\x9F\xC3\xA9", fffd(1) + "\xC3\xA9"},
      {"lone lead byte", "\xC3", fffd(1)},
      {"two cut sequences", "\xE2\x82\xE2\x82", fffd(2)},
      // Overlong forms: the lead byte or the second byte is out of range, so each byte is one.
      {"overlong slash", "\xC0\xAF", fffd(2)},
      {"overlong two-byte", "\xC1\xBF", fffd(2)},
      {"overlong three-byte", "\xE0\x80\x80", fffd(3)},
      {"overlong three-byte, highest", "\xE0\x9F\xBF", fffd(3)},
      {"overlong four-byte", "\xF0\x80\x80\x80", fffd(4)},
      {"overlong four-byte, highest", "\xF0\x8F\xBF\xBF", fffd(4)},
      // Surrogates encoded in UTF-8.
      {"high surrogate", "\xED\xA0\x80", fffd(3)},
      {"low surrogate", "\xED\xBF\xBF", fffd(3)},
      {"surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", fffd(6)},
      // Above U+10FFFF, and bytes that never start a sequence.
      {"U+110000", "\xF4\x90\x80\x80", fffd(4)},
      {"F5 lead", "\xF5\x80\x80\x80", fffd(4)},
      {"five-byte form", "\xF8\x88\x80\x80\x80", fffd(5)},
      {"FE and FF", "\xFE\xFF", fffd(2)},
      // Stray continuation bytes.
      {"lone continuation", "\x80", fffd(1)},
      {"continuations between letters",
       "a\x80\xBF"
       "b",
       "a" + fffd(2) + "b"},
      {"one continuation too many", "\xC3\xA9\xA9", "\xC3\xA9" + fffd(1)},
      {"a bad second byte starts over", "\xE2\x28\xA1", fffd(1) + "(" + fffd(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Four rules for each case: the repair gives the expected bytes, input counts as valid exactly
    // when the repair leaves it alone, the result is valid, and a second repair changes nothing.
    EXPECT_EQ(repair_utf8(c.in), c.out);
    EXPECT_EQ(valid_utf8(c.in), c.in == c.out);
    EXPECT_TRUE(valid_utf8(c.out));
    EXPECT_EQ(repair_utf8(c.out), c.out);
  }
}

TEST(TextUtf8, DecodeReadsOneScalarOrOneSubpart) {
  struct Case {
    std::string text;
    // A byte offset. In the case that starts at 1, decoding begins after the "a", and the cut
    // sequence E2 82 gives length 2.
    std::size_t at;
    char32_t scalar;
    // The bytes consumed, for ill-formed input too, so a caller can step on from there: F0 9F 98
    // cut short gives 3, while E0 80 80 gives 1.
    std::size_t length;
    bool valid;
  } cases[] = {
      {"a", 0, U'a', 1, true},
      {"\xC3\xA9", 0, 0xE9, 2, true},
      {"\xE2\x82\xAC", 0, 0x20AC, 3, true},
      {"\xF0\x9F\x98\x80", 0, 0x1F600, 4, true},
      {"a\xE2\x82"
       "b",
       1, REPLACEMENT_CHARACTER, 2, false},
      {"\xF0\x9F\x98", 0, REPLACEMENT_CHARACTER, 3, false},
      {"\xE0\x80\x80", 0, REPLACEMENT_CHARACTER, 1, false},
      {"\xBF", 0, REPLACEMENT_CHARACTER, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Decoded got = decode_utf8(c.text, c.at);
    EXPECT_EQ(got.scalar, c.scalar);
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(got.valid, c.valid);
  }
  // Writing a scalar and reading it back gives it again; what is not a scalar is U+FFFD.
  for (char32_t c : {0x00u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    // The values sit on both sides of each change in encoded length: 0x7F takes one byte and 0x80
    // two, 0x7FF two and 0x800 three, 0xFFFF three and 0x10000 four.
    std::string out;
    append_utf8(out, c);
    EXPECT_EQ(decode_utf8(out, 0).scalar, c);
    EXPECT_EQ(decode_utf8(out, 0).length, out.size());
  }
  for (char32_t c : {0xD800u, 0xDFFFu, 0x110000u}) {
    // The first and last surrogates, and the first value above the Unicode range.
    std::string out;
    append_utf8(out, c);
    EXPECT_EQ(out, REPLACEMENT);
  }
}

TEST(TextUtf8, WhiteSpaceAndCharacterCounts) {
  // The ideographic space and the no-break space are trimmed as well as the ASCII ones; the space
  // between the letters stays.
  EXPECT_EQ(trim_white_space("\u3000 a b\u00A0\n"), "a b");
  EXPECT_EQ(trim_white_space(" \t\u2028"), "");
  EXPECT_EQ(trim_white_space("\xC0\xA0x "), "\xC0\xA0x");  // an overlong space is not one
  EXPECT_TRUE(is_white_space(0x85));
  EXPECT_FALSE(is_white_space(0x200B));  // the zero-width space has no White_Space property

  EXPECT_EQ(first_chars("a\u00F1b", 2), "a\u00F1");
  // A limit beyond the end returns the whole text.
  EXPECT_EQ(first_chars("ab", 80), "ab");
  EXPECT_EQ(first_chars("", 3), "");
  EXPECT_EQ(first_chars("a\xE2\x82"
                        "bc",
                        2),
            "a\xE2\x82");  // the cut sequence is one
  EXPECT_EQ(first_chars("\xF0\x9F\x98\x80!", 1), "\xF0\x9F\x98\x80");
}

TEST(TextNumbers, WholeTextDigitsWithinTheLimit) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // An empty result stands for malformed text and for a value above `max` alike. Each text is read
  // in both bases: "65535" fits the limit 65535 as decimal, but as hex it is 415029 and does not.
  // The limit applies to the value and not to the number of digits, so leading zeros are accepted.
  // "10000000000000000" is ten to the sixteenth in decimal, but two to the sixty-fourth in hex,
  // one more than `kMax`.
  struct Case {
    const char* text;
    std::uint64_t max;
    std::optional<std::uint64_t> decimal;
    std::optional<std::uint64_t> hex;
  } cases[] = {
      {"0", kMax, 0, 0},
      {"007", kMax, 7, 7},
      {"10", kMax, 10, 16},
      {"18446744073709551615", kMax, kMax, std::nullopt},
      {"18446744073709551616", kMax, std::nullopt, std::nullopt},
      {"ffffffffffffffff", kMax, std::nullopt, kMax},
      {"10000000000000000", kMax, 10000000000000000u, std::nullopt},
      {"aB", kMax, std::nullopt, 0xAB},
      {"65535", 65535, 65535, std::nullopt},
      {"65536", 65535, std::nullopt, std::nullopt},
      {"000000000000000000000000065535", 65535, 65535, std::nullopt},
      {"0", 0, 0, 0},
      {"9", 5, std::nullopt, std::nullopt},
      {"", kMax, std::nullopt, std::nullopt},
      {"+1", kMax, std::nullopt, std::nullopt},
      {"-1", kMax, std::nullopt, std::nullopt},
      {" 1", kMax, std::nullopt, std::nullopt},
      {"1 ", kMax, std::nullopt, std::nullopt},
      {"0x1f", kMax, std::nullopt, std::nullopt},
      {"1.5", kMax, std::nullopt, std::nullopt},
      {"\xD9\xA1", kMax, std::nullopt, std::nullopt},  // an Arabic-Indic digit one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_decimal(c.text, c.max), c.decimal);
    EXPECT_EQ(parse_hex(c.text, c.max), c.hex);
  }
  EXPECT_TRUE(is_decimal("18446744073709551616"));  // digits, whatever their value
  EXPECT_FALSE(is_decimal(""));
  EXPECT_FALSE(is_decimal("1.5"));
  EXPECT_EQ(hex_digit('7'), 7);
  EXPECT_EQ(hex_digit('f'), 15);
  EXPECT_EQ(hex_digit('F'), 15);
  // -1 marks a character that is no hex digit.
  EXPECT_EQ(hex_digit('g'), -1);
}

TEST(TextAscii, TrimAndLetterCase) {
  struct Case {
    const char* text;
    // A set of characters to strip from both ends, in any order and number; those inside the text
    // stay.
    std::string_view chars;
    const char* want;
  } trims[] = {
      {"  a b \t", ASCII_SPACE, "a b"},
      {"\v\fa\r\n", ASCII_SPACE, "a"},
      {"\xC2\xA0"
       "a",
       ASCII_SPACE,
       "\xC2\xA0"
       "a"},  // no-break space is not ASCII
      {" \ta\t ", SPACE_OR_TAB, "a"},
      {"\na\n", SPACE_OR_TAB, "\na\n"},
      {"//a/b//", "/", "a/b"},
      {"///", "/", ""},
      {"", ASCII_SPACE, ""},
  };
  for (const auto& c : trims) EXPECT_EQ(trim(c.text, c.chars), c.want) << c.text;

  // Only A to Z change: the two bytes of the non-ASCII letter come through as they were.
  EXPECT_EQ(ascii_lower("Content-TYPE \xC3\x9C"), "content-type \xC3\x9C");
  EXPECT_TRUE(iequals("X-Desktop-Id", "x-desktop-ID"));
  EXPECT_TRUE(iequals("", ""));
  EXPECT_FALSE(iequals("a", "ab"));
  EXPECT_FALSE(iequals("\xC3\x9C", "\xC3\xBC"));  // Ü and ü: not ASCII letters
  EXPECT_FALSE(iequals("k", "\xE2\x84\xAA"));     // nor the Kelvin sign
  EXPECT_FALSE(iequals("[", "{"));                // 0x5B and 0x7B differ by the case bit only
}

TEST(TextIds, PlainIdsAreLettersDigitsDashesAndUnderscoresUpToTheLimit) {
  for (const char* id : {"z", "z1", "Z-9_x", "---", "__"}) EXPECT_TRUE(is_plain_id(id, 64)) << id;
  // Dots, slashes, percent signs, spaces, line breaks and non-ASCII letters are refused, and so is
  // the empty id.
  for (const char* id : {"", "a b", "a/b", "a.b", "..", "a%2f", "caf\u00e9", "a\nb"})
    EXPECT_FALSE(is_plain_id(id, 64)) << id;
  // The explicit length keeps the NUL and the "b" in the view; without it the view would end at
  // "a", which is a plain id.
  EXPECT_FALSE(is_plain_id(std::string_view("a\0b", 3), 64));
  // The limit is inclusive: 64 characters pass and 65 do not.
  EXPECT_TRUE(is_plain_id(std::string(64, 'a'), 64));
  EXPECT_FALSE(is_plain_id(std::string(65, 'a'), 64));
  EXPECT_TRUE(is_plain_id(std::string(80, 'a'), 80));
}

TEST(TextNumbers, HexWritesEachByteAsTwoLowerCaseDigits) {
  // The length is given because the first byte is NUL, where a view made from the bare literal
  // would end.
  EXPECT_EQ(to_hex(std::string_view("\x00\x0f\xa5\xff", 4)), "000fa5ff");
  EXPECT_EQ(to_hex(""), "");
  std::string out = "id:";
  // Appends after what `out` already holds: "A" is 0x41 and "Z" is 0x5A.
  append_hex(out, "AZ");
  EXPECT_EQ(out, "id:415a");
}

TEST(TextCaseFold, FoldsEveryScriptToOneForm) {
  // Folding may change the length: the sharp s becomes two letters, and the three-byte Kelvin sign
  // becomes a one-byte "k". An ill-formed byte comes out as U+FFFD.
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"Hello, World 42", "hello, world 42"},
      {"\u00dcBER \u00fcber", "\u00fcber \u00fcber"},  // Latin-1
      {"Stra\u00dfe STRASSE", "strasse strasse"},      // one letter, two
      {"\u1e9e", "ss"},                                // capital sharp s
      {"\u03a3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2",
       "\u03c3\u03af\u03c3\u03c5\u03c6\u03bf\u03c3"},  // final sigma
      {"\u041c\u041e\u0421\u041a\u0412\u0410", "\u043c\u043e\u0441\u043a\u0432\u0430"},  // Cyrillic
      {"\u212a\u2126", "k\u03c9"},       // Kelvin and ohm signs
      {"\u0130", "i\u0307"},             // not the Turkic mapping
      {"\U00010400", "\U00010428"},      // beyond the BMP
      {"\u65e5\u672c", "\u65e5\u672c"},  // nothing to fold
      {"a\xC0"
       "b",
       "a\uFFFD"
       "b"},  // ill-formed
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(case_fold(c.text), c.want) << c.text;
}

TEST(TextHeaders, LookUpIgnoresCaseAndKeepsOrder) {
  Headers headers{{"Set-Cookie", "a=1"}, {"content-type", "text/plain"}, {"set-cookie", "b=2"}};
  // With several headers of one name, the first in the list is returned.
  EXPECT_EQ(find_header(headers, "SET-COOKIE"), "a=1");
  EXPECT_EQ(find_header(headers, "Content-Type"), "text/plain");
  EXPECT_EQ(find_header(headers, "etag"), std::nullopt);
  // All values of the name, in list order, however each header spells it.
  EXPECT_EQ(header_values(headers, "set-cookie"), (std::vector<std::string_view>{"a=1", "b=2"}));
  // Removes both spellings, not just the first match.
  remove_header(headers, "Set-cookie");
  EXPECT_EQ(headers, (Headers{{"content-type", "text/plain"}}));

  EXPECT_TRUE(valid_header_name("X-Zorls-Client"));
  // The punctuation that HTTP allows in a header name.
  EXPECT_TRUE(valid_header_name("!#$%&'*+-.^_`|~"));
  EXPECT_FALSE(valid_header_name(""));
  EXPECT_FALSE(valid_header_name("a b"));
  EXPECT_FALSE(valid_header_name("a:b"));
  EXPECT_FALSE(valid_header_name("caf\xC3\xA9"));
  // Tabs and non-ASCII bytes are allowed in a value, though not in a name.
  EXPECT_TRUE(valid_header_value("a=1;\tb=\xC3\xA9"));
  EXPECT_TRUE(valid_header_value(""));
  // A line break would let the value begin a header of its own.
  EXPECT_FALSE(valid_header_value("a\r\nSet-Cookie: x"));
  EXPECT_FALSE(valid_header_value(std::string("a\0b", 3)));
  EXPECT_FALSE(valid_header_value("a\x7F"));
}

}  // namespace
}  // namespace velmora::text
