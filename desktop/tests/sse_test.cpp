#include "events/sse.hpp"

#include <gtest/gtest.h>

#include "events/event.hpp"

namespace velmora::events {
namespace {

using Texts = std::vector<std::string>;

// Feeds the chunks in order; answers every completed text, noting after which chunk each
// text came out ("|" separates the chunks' outputs).
std::string run(const std::vector<std::string>& chunks) {
  SseParser parser;
  std::string out;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i) out += "|";
    bool first = true;
    for (auto& text : parser.push(chunks[i])) {
      if (!first) out += ",";
      out += "[" + text + "]";
      first = false;
    }
  }
  return out;
}

// Cases from the event-stream grammar of the HTML standard: a stream is an optional byte order
// mark and lines, each ended by CRLF, LF or CR alone; a line is blank (it ends an event), a
// comment (a leading colon), or a field name with an optional colon and value.
TEST(SseParser, LineEndsSplitsAndFields) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    const char* expect;
  };
  const Case cases[] = {
      {"one event, LF", {"data: a\n\n"}, "[a]"},
      {"CRLF line ends", {"data: a\r\n\r\n"}, "[a]"},
      {"CR line ends", {"data: a\rdata: b\r\r"}, "[a\nb]"},
      {"the three line ends mixed", {"data: a\r\n\rdata: b\n\r\n"}, "[a],[b]"},
      {"a comment after a CR is a comment", {"data: a\r: note\r\r"}, "[a]"},
      {"split mid-line: out after the blank line",
       {"da", "ta: {\"x\"", ":1}\n", "\n"},
       "|||[{\"x\":1}]"},
      {"split between CR and LF", {"data: a\r", "\n\r", "\n"}, "|[a]|"},
      {"a CR at a chunk's end, then another line", {"data: a\r", "data: b\r\r"}, "|[a\nb]"},
      {"a leading byte order mark is dropped",
       {"\xEF\xBB\xBF"
        "data: a\n\n"},
       "[a]"},
      {"even when split",
       {"\xEF", "\xBB",
        "\xBF"
        "data: a\n\n"},
       "||[a]"},
      {"only the first one",
       {"\xEF\xBB\xBF\xEF\xBB\xBF"
        "data: a\n\ndata: b\n\n"},
       "[b]"},
      {"a mark later is a byte like others",
       {"data: a\n\n\xEF\xBB\xBF"
        "data: b\n\n"},
       "[a]"},
      {"two data lines join with LF", {"data: a\ndata: b\n\n"}, "[a\nb]"},
      {"only one space is dropped", {"data:  a\ndata:b\n\n"}, "[ a\nb]"},
      {"'data:' alone is an empty line of data", {"data:\n\n"}, "[]"},
      {"so is 'data' without a colon", {"data\ndata\ndata: x\n\n"}, "[\n\nx]"},
      {"blank lines without data do nothing", {"\n\n\r\n\r"}, ""},
      {"comments and other fields are ignored",
       {": hi\nevent: x\nid: 4\nretry: 10\nevent\ndata: a\n\n"},
       "[a]"},
      {"field names keep their case", {"Data: a\ndata : b\ndata \n\n"}, ""},
      {"two events in one chunk", {"data: a\n\ndata: b\n\n"}, "[a],[b]"},
      {"an unfinished event waits", {"data: a\n", "data: b\n"}, "|"},
      {"many chunks of one byte", {"d", "a", "t", "a", ":", "x", "\r", "\r"}, "|||||||[x]"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.chunks), c.expect) << c.name;
}

TEST(SseParser, InvalidUtf8IsReplaced) {
  SseParser parser;
  auto out = parser.push("data: a\xff\xc3\xa9\xe2\x82\n\n");
  ASSERT_EQ(out.size(), 1u);
  // The cut sequence at the end is one ill-formed part: one U+FFFD.
  EXPECT_EQ(out[0], "a\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD");
}

TEST(SseParser, OverlongLinesAndEventsAreDiscarded) {
  SseParser parser;
  std::string big(SSE_BUFFER_LIMIT, 'x');
  // A line without end beyond the limit is dropped with what was gathered.
  EXPECT_TRUE(parser.push("data: kept?\ndata: " + big).empty());
  EXPECT_EQ(parser.push("\ndata: next\n\n"), Texts{"next"});
  // An event whose data lines together pass the limit is dropped up to its blank line.
  std::string half(SSE_BUFFER_LIMIT / 2, 'y');
  EXPECT_TRUE(parser.push("data: " + half + "\ndata: " + half + "\ndata: z\n\n").empty());
  EXPECT_EQ(parser.push("data: after\n\n"), Texts{"after"});
}

TEST(Accept, SequencesCursorsAndShape) {
  std::optional<std::uint64_t> last;
  std::vector<std::uint64_t> delivered;
  for (const char* text :
       {R"({"sequence":5})", R"({"sequence":5})", R"({"sequence":4})", R"({"sequence":6})"}) {
    if (auto e = accept(text, last)) delivered.push_back(e->at("sequence").get<std::uint64_t>());
  }
  EXPECT_EQ(delivered, (std::vector<std::uint64_t>{5, 6}));
  EXPECT_EQ(last, 6u);

  auto e = accept(R"({"sequence":"7","kind":"task_step","extra":1,"data":{"a":[1]}})", last);
  ASSERT_TRUE(e);
  EXPECT_EQ(json::dump(*e),
            R"({"sequence":7,"kind":"task_step","task_id":null,"zorl_id":null,"data":{"a":[1]}})");
  EXPECT_EQ(last, 7u);
}

TEST(Accept, UnusableTextsAreDroppedAndKeepTheCursor) {
  const char* dropped[] = {
      "not json",
      "[1]",
      R"({"kind":"x"})",
      R"({"sequence":-1})",
      R"({"sequence":1.5})",
      R"({"sequence":null})",
      R"({"sequence":"12a"})",
      R"({"sequence":"+"})",
      R"({"sequence":""})",
      R"({"sequence":"-3"})",
      R"({"sequence":"18446744073709551616"})",
      R"({"sequence":18446744073709551616})",
  };
  for (const char* text : dropped) {
    std::optional<std::uint64_t> last;
    EXPECT_FALSE(accept(text, last)) << text;
    EXPECT_FALSE(last) << text;
  }
  const std::pair<const char*, std::uint64_t> taken[] = {
      {R"({"sequence":"+12"})", 12},
      {R"({"sequence":"007"})", 7},
      {R"({"sequence":"18446744073709551615"})", 18446744073709551615ull},
      {R"({"sequence":0})", 0},
  };
  for (const auto& [text, value] : taken) {
    std::optional<std::uint64_t> last;
    auto e = accept(text, last);
    ASSERT_TRUE(e) << text;
    EXPECT_EQ(e->at("sequence").get<std::uint64_t>(), value);
    EXPECT_EQ(last, value);
  }
}

}  // namespace
}  // namespace velmora::events
