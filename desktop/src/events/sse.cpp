#include "events/sse.hpp"

#include "text/utf8.hpp"

namespace velmora::events {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::vector<std::string> SseParser::push(std::string_view chunk) {
  std::vector<std::string> out;
  if (started_) {
    take_lines(chunk, out);
    return out;
  }
  // The stream's first bytes wait until they are known to be a byte order mark or not.
  std::string first = std::move(buffer_);
  buffer_.clear();
  first.append(chunk);
  if (first.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(first)) {
    buffer_ = std::move(first);
    return out;
  }
  if (first.starts_with(kByteOrderMark)) first.erase(0, kByteOrderMark.size());
  started_ = true;
  take_lines(first, out);
  return out;
}

void SseParser::take_lines(std::string_view chunk, std::vector<std::string>& out) {
  std::size_t pos = 0;
  if (after_cr_ && !chunk.empty()) {
    after_cr_ = false;
    if (chunk.front() == '\n') pos = 1;
  }
  // Lines that lie wholly inside the chunk are read from it directly; only the unfinished
  // tail is copied into the buffer.
  if (!buffer_.empty()) {
    std::size_t end = chunk.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      buffer_.append(chunk.substr(pos));
      if (buffer_.size() > SSE_BUFFER_LIMIT) discard();
      return;
    }
    buffer_.append(chunk.substr(pos, end - pos));
    std::string line = std::move(buffer_);
    buffer_.clear();
    take_line(line, out);
    pos = past_line_end(chunk, end);
  }
  for (;;) {
    std::size_t end = chunk.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) break;
    take_line(chunk.substr(pos, end - pos), out);
    pos = past_line_end(chunk, end);
  }
  buffer_.append(chunk.substr(pos));
  if (buffer_.size() > SSE_BUFFER_LIMIT) discard();
}

// Where the next line begins after the line end at `end`: a CR and a LF right after it are one
// line end, also when the LF comes with the next chunk.
std::size_t SseParser::past_line_end(std::string_view chunk, std::size_t end) {
  if (chunk[end] == '\n') return end + 1;
  if (end + 1 == chunk.size()) {
    after_cr_ = true;
    return end + 1;
  }
  return chunk[end + 1] == '\n' ? end + 2 : end + 1;
}

void SseParser::take_line(std::string_view line, std::vector<std::string>& out) {
  if (line.empty()) {
    oversized_ = false;
    if (data_.empty()) return;
    std::string text = std::move(data_[0]);
    for (std::size_t i = 1; i < data_.size(); ++i) {
      text.push_back('\n');
      text.append(data_[i]);
    }
    out.push_back(std::move(text));
    data_.clear();
    data_bytes_ = 0;
    return;
  }
  // A line is a field name, then a colon and its value; without a colon the whole line names
  // a field with an empty value. Only "data" is read; comments (a leading colon) and every
  // other field are skipped.
  const std::size_t colon = line.find(':');
  if (line.substr(0, colon) != "data" || oversized_) return;
  std::string_view value =
      colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  data_bytes_ += value.size() + 1;
  if (data_bytes_ > SSE_BUFFER_LIMIT) {
    // One event may not grow without end either: it is dropped whole, up to its blank line.
    data_.clear();
    data_bytes_ = 0;
    oversized_ = true;
    return;
  }
  data_.push_back(text::repair_utf8(value));
}

void SseParser::discard() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  data_.clear();
  data_bytes_ = 0;
}

}  // namespace velmora::events
