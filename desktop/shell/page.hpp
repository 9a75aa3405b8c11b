#pragma once
// One page load of a bridge window, as the native side sees it: the channels the page made,
// its event listeners, and the frames queued towards it.
//
// Native-to-page traffic travels as frames over one long-lived streamed response per page.
// A frame is a 9-byte header followed by the payload:
//   byte 0      kind (FrameKind)
//   bytes 1-4   channel id, little-endian (0 for events)
//   bytes 5-8   payload length, little-endian
// Payloads: hello = the page load's token (the stream's first frame, see shell/transport.hpp);
// channel item = JSON text; channel bytes = the raw bytes; channel end = empty;
// event = JSON text {"event": name, "payload": value}.
// Frames queued during one main-loop turn are handed to the backend together.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "shell/types.hpp"

namespace velmora::shell {

enum class FrameKind : std::uint8_t { hello = 0, item = 1, bytes = 2, end = 3, event = 4 };

inline constexpr std::size_t FRAME_HEADER_SIZE = 9;
// Bytes a channel may have queued and unread before its sender is told to wait.
inline constexpr std::size_t CHANNEL_BYTE_CAP = 32u << 20;
// Bytes a channel may hold unread at all. A send past it ends the channel instead (the page
// sees the end, the send answers false): a page that stops reading cannot make the program's
// memory grow without bound, whether or not its sender waits for room.
inline constexpr std::size_t CHANNEL_HARD_CAP = 2 * CHANNEL_BYTE_CAP;

struct Frame {
  FrameKind kind;
  std::uint32_t channel = 0;
  Bytes payload;
  // The 9 header bytes for this frame.
  std::array<std::uint8_t, FRAME_HEADER_SIZE> header() const;
  std::size_t size() const { return FRAME_HEADER_SIZE + payload.size(); }
};

// Where a page's frames go: implemented by the backend. Called on the main thread.
class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual void deliver(std::vector<Frame> frames) = 0;
};

using MainPoster = std::function<void(std::function<void()>)>;

class Page : public std::enable_shared_from_this<Page> {
 public:
  Page(std::uint64_t id, std::string label, std::shared_ptr<PageSink> sink, MainPoster post);

  std::uint64_t id() const { return id_; }
  const std::string& label() const { return label_; }
  bool closed() const;

  // Channels (any thread). A channel opens when a command takes it from its arguments.
  void open_channel(std::uint32_t channel);
  bool send_item(std::uint32_t channel, const Json& item);
  // An item given as its JSON text, for a sender that writes one text for several pages.
  bool send_item_text(std::uint32_t channel, std::string_view json_text);
  bool send_bytes(std::uint32_t channel, Bytes bytes);
  // Queues several byte items in order, waking the main loop at most once.
  bool send_bytes(std::uint32_t channel, std::vector<Bytes> items);
  void end_channel(std::uint32_t channel);
  bool channel_open(std::uint32_t channel) const;
  bool has_room(std::uint32_t channel) const;
  void when_room(std::uint32_t channel, std::function<void()> ready);

  // Event listeners (any thread). `target` empty: any target.
  std::uint64_t listen(std::string event, std::optional<std::string> target);
  void unlisten(std::string_view event, std::uint64_t id);
  // Whether an emit of `event` to window `label` (or to every window when empty) reaches
  // this page.
  bool listens(std::string_view event, std::optional<std::string_view> label) const;
  void push_event(std::string_view event, const Json& payload);

  // The page's load ended (reload, navigation, window gone): every channel ends, every
  // later send answers false, waiting senders are released. Main thread.
  void close();

  // The backend tells how many bytes of a channel's frames the page has read.
  void taken(std::uint32_t channel, std::size_t bytes);

 private:
  struct ChannelState {
    std::size_t unread = 0;
    bool ended = false;
    std::vector<std::function<void()>> waiters;
  };
  struct Listener {
    std::uint64_t id;
    std::string event;
    std::optional<std::string> target;
  };

  bool queue(std::vector<Frame> frames);  // under no lock; all of one channel
  void post_flush();                      // under the lock
  void flush();
  void release_waiters(std::vector<std::function<void()>> waiters);

  const std::uint64_t id_;
  const std::string label_;
  std::shared_ptr<PageSink> sink_;
  MainPoster post_;

  mutable std::mutex mutex_;
  bool closed_ = false;
  bool flush_posted_ = false;
  std::vector<Frame> outbox_;
  std::map<std::uint32_t, ChannelState> channels_;
  std::vector<Listener> listeners_;
  std::uint64_t next_listener_ = 1;
};

}  // namespace velmora::shell
