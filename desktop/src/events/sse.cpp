#include "events/sse.hpp"

#include <cstdint>

namespace velmora::events {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_sequence(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  std::uint8_t c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

bool is_ascii(std::string_view s) {
  for (char ch : s) {
    if (static_cast<std::uint8_t>(ch) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string to_valid_utf8(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = utf8_sequence(text.substr(i));
    if (n == 0) {
      out.append(kReplacement);
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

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
  data_.push_back(to_valid_utf8(value));
}

void SseParser::discard() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  data_.clear();
  data_bytes_ = 0;
}

}  // namespace velmora::events
