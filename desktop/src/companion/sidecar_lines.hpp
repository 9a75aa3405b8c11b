#pragma once
// The lines of the sidecar protocol, read from the sidecar's output and written to its input:
// cutting bytes into lines, reading a line and a run's message, writing a value as a line.
// Pure functions of their input, for any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace velmora::companion {

// The longest line the sidecar may write; a longer one counts as a failed read.
inline constexpr std::size_t MAX_LINE = 64u << 20;

// The sidecar's output cut into lines. Each byte is searched for a line feed once, so a long
// line that arrives in many small reads costs time in proportion to its length. For one
// reader at a time.
class LineSplitter {
 public:
  // Adds `bytes` and hands `on_line` each line they complete, without its line feed;
  // `on_line` answers false to stop. Answers false once stopped, or when the unfinished line
  // has grown beyond MAX_LINE.
  template <typename OnLine>
  bool feed(std::string_view bytes, OnLine&& on_line) {
    pending_.append(bytes);
    std::size_t start = 0;
    for (auto at = pending_.find('\n', scanned_); at != std::string::npos;
         at = pending_.find('\n', start)) {
      std::string_view line(pending_.data() + start, at - start);
      start = at + 1;
      if (!on_line(line)) {
        stopped_ = true;
        break;
      }
    }
    pending_.erase(0, start);
    scanned_ = pending_.size();
    return !stopped_ && pending_.size() <= MAX_LINE;
  }
  // The unfinished last line.
  std::string_view rest() const { return pending_; }

 private:
  std::string pending_;
  std::size_t scanned_ = 0;  // the bytes of `pending_` known to hold no line feed
  bool stopped_ = false;
};

// What one line of the sidecar's output comes to.
struct ReadLine {
  enum class Kind { skip, stop, message };
  Kind kind = Kind::skip;
  Json message;  // for `message`
};

// Reads one line without its line feed (a last carriage return is dropped): text that is not
// UTF-8, and a "ready" message of another protocol, stop the reading; a line that is not JSON
// is skipped.
ReadLine read_line(std::string_view line);

// A message about a run, read leniently: a member that is absent or of another type reads
// as empty.
struct RunMessage {
  std::string run_id;
  std::string type;        // "text", "tool_call", "done" and "error" mean something
  std::string message_id;  // "text": the reply the delta belongs to
  std::string delta;
  bool end = false;     // "text": the reply is complete
  std::string call_id;  // "tool_call"
  std::string tool;
  Json args;         // "tool_call": null when absent
  std::string code;  // "error": "failed" when absent
};

// The run message in `message`; none unless it has a text "runId".
std::optional<RunMessage> read_run_message(const Json& message);

// True for a "ready" message whose "protocol" is not exactly the unsigned integer 1.
bool speaks_another_protocol(const Json& message);

// `value` as one compact line with every object's keys in ascending byte order, ended by a
// line feed.
std::string line_text(const Json& value);

}  // namespace velmora::companion
