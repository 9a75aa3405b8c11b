#pragma once
// A GInputStream fed from the native side: WebKit reads it as a streamed scheme body while
// the program keeps pushing chunks. Everything here is main-thread only.

#include <gio/gio.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <utility>

#include "shell/types.hpp"

namespace velmora::shell::gtk {

class PipeState {
 public:
  // Told how many bytes of the chunks tagged with `channel` the reader took.
  using OnRead = std::function<void(std::uint32_t channel, std::size_t bytes)>;

  // Queues a chunk, read after `head` (a frame header, up to 16 bytes, kept inline so that a
  // frame costs no allocation of its own); false once the reader has gone away or the pipe
  // finished.
  bool push(Bytes chunk, std::uint32_t channel = 0, std::span<const std::uint8_t> head = {});
  // No more chunks: the reader sees the end once it has read what is queued.
  void finish();
  // The body failed: what is queued is dropped and the reader's next read fails.
  void fail();
  bool gone() const { return gone_; }
  std::size_t queued() const { return queued_; }
  void set_on_read(OnRead on_read) { on_read_ = std::move(on_read); }
  // Told once when the reader has gone away.
  void set_on_gone(std::function<void()> on_gone) { on_gone_ = std::move(on_gone); }

  // --- used by the stream --------------------------------------------------------
  // Copies up to `count` bytes into `buffer`; answers the count (0 = nothing queued).
  std::size_t take(void* buffer, std::size_t count);
  bool finished() const { return finished_; }
  bool failed() const { return failed_; }
  void reader_gone();
  void set_pending(GTask* task, void* buffer, std::size_t count);
  void cancel_pending();
  // True the first time `cancellable` is seen.
  bool watch(GCancellable* cancellable) {
    return std::exchange(watched_, cancellable) != cancellable;
  }

 private:
  struct Chunk {
    std::array<std::uint8_t, 16> head{};
    std::size_t head_size = 0;
    Bytes data;
    std::size_t offset = 0;  // into head, then data
    std::uint32_t channel = 0;
    std::size_t size() const { return head_size + data.size(); }
  };
  void serve_pending();

  std::deque<Chunk> chunks_;
  std::size_t queued_ = 0;
  bool finished_ = false;
  bool failed_ = false;
  bool gone_ = false;
  GTask* pending_ = nullptr;
  void* pending_buffer_ = nullptr;
  std::size_t pending_count_ = 0;
  OnRead on_read_;
  std::function<void()> on_gone_;
  const void* watched_ = nullptr;
};

// A new stream reading from `state` (transfer full).
GInputStream* pipe_stream_new(std::shared_ptr<PipeState> state);

}  // namespace velmora::shell::gtk
