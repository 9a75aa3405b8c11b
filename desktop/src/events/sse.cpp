#include "events/sse.hpp"

#include "text/utf8.hpp"

namespace velmora::events {

std::vector<std::string> SseParser::push(std::string_view chunk) {
  std::vector<std::string> out;
  // Lines that lie wholly inside the chunk are read from it directly; only the unfinished
  // tail is copied into the buffer.
  std::size_t pos = 0;
  if (!buffer_.empty()) {
    std::size_t lf = chunk.find('\n');
    if (lf == std::string_view::npos) {
      buffer_.append(chunk);
      if (buffer_.size() > SSE_BUFFER_LIMIT) discard();
      return out;
    }
    buffer_.append(chunk.substr(0, lf));
    std::string line = std::move(buffer_);
    buffer_.clear();
    take_line(line, out);
    pos = lf + 1;
  }
  for (;;) {
    std::size_t lf = chunk.find('\n', pos);
    if (lf == std::string_view::npos) break;
    take_line(chunk.substr(pos, lf - pos), out);
    pos = lf + 1;
  }
  buffer_.append(chunk.substr(pos));
  if (buffer_.size() > SSE_BUFFER_LIMIT) discard();
  return out;
}

void SseParser::take_line(std::string_view line, std::vector<std::string>& out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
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
  if (line.size() < 5 || line.substr(0, 5) != "data:") return;
  if (oversized_) return;
  std::string_view value = line.substr(5);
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
