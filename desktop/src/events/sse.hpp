#pragma once
// Reads a server-sent event stream: turns byte chunks, split anywhere, into the data texts
// of the events they complete, as UTF-8 (each ill-formed part read as U+FFFD). Lines end
// with CR, LF or CRLF; a byte order mark that opens the stream is dropped.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::events {

// Bytes kept while waiting for the end of a line, and data gathered for one event, before both
// are thrown away.
inline constexpr std::size_t SSE_BUFFER_LIMIT = 1u << 20;

class SseParser {
 public:
  // Takes one chunk; answers the data texts of the events it completed, in order.
  std::vector<std::string> push(std::string_view chunk);

 private:
  void take_lines(std::string_view chunk, std::vector<std::string>& out);
  std::size_t past_line_end(std::string_view chunk, std::size_t end);
  void take_line(std::string_view line, std::vector<std::string>& out);
  void discard();

  std::string buffer_;             // bytes of the line not yet ended
  std::vector<std::string> data_;  // data lines of the event being assembled
  std::size_t data_bytes_ = 0;
  bool started_ = false;    // the stream's first bytes are past (buffer_ holds them till then)
  bool after_cr_ = false;   // the last chunk ended with a CR: a LF that follows belongs to it
  bool oversized_ = false;  // the current event outgrew the limit; its data lines are skipped
};

}  // namespace velmora::events
