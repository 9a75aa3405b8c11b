/*
 * Collects outgoing frames from any thread in one outbox and hands them to the sink in a single
 * main-loop task. Senders go through a shared check that counts unread bytes per channel; the
 * backend's read reports lower that count and wake senders waiting for room. One mutex guards the
 * outbox, channels and listeners, while the sink and the waiters are reached only after it is
 * released. Closing the page is final and drops whatever has not been flushed.
 */
#include "shell/page.hpp"

namespace velmora::shell {

std::array<std::uint8_t, FRAME_HEADER_SIZE> Frame::header() const {
  std::array<std::uint8_t, FRAME_HEADER_SIZE> h{};
  h[0] = static_cast<std::uint8_t>(kind);
  auto length = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first: channel 0x0102 gives h[1] = 2 and h[2] = 1.
    h[1 + i] = static_cast<std::uint8_t>(channel >> (8 * i));
    h[5 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  }
  return h;
}

namespace {
Bytes text_bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}
}  // namespace

Page::Page(std::uint64_t id, std::string label, std::shared_ptr<PageSink> sink, MainPoster post)
    : id_(id), label_(std::move(label)), sink_(std::move(sink)), post_(std::move(post)) {}

bool Page::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void Page::open_channel(std::uint32_t channel) {
  std::lock_guard lock(mutex_);
  // An existing entry is left alone, so opening again neither resets its unread count nor revives
  // an ended channel.
  if (!closed_) channels_.try_emplace(channel);
}

bool Page::channel_open(std::uint32_t channel) const {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(channel);
  return !closed_ && it != channels_.end() && !it->second.ended;
}

bool Page::send_item(std::uint32_t channel, const Json& item) {
  return send_item_text(channel, json::dump(item));
}

bool Page::send_item_text(std::uint32_t channel, std::string_view json_text) {
  std::vector<Frame> frames;
  frames.push_back(Frame{FrameKind::item, channel, Bytes(json_text.begin(), json_text.end())});
  return queue(std::move(frames));
}

bool Page::send_bytes(std::uint32_t channel, Bytes bytes) {
  std::vector<Frame> frames;
  frames.push_back(Frame{FrameKind::bytes, channel, std::move(bytes)});
  return queue(std::move(frames));
}

bool Page::send_bytes(std::uint32_t channel, std::vector<Bytes> items) {
  std::vector<Frame> frames;
  frames.reserve(items.size());
  for (auto& bytes : items) frames.push_back(Frame{FrameKind::bytes, channel, std::move(bytes)});
  return queue(std::move(frames));
}

// The flag lets many sends share one posted flush, and the captured shared pointer keeps the page
// alive until it runs. The poster is called with the mutex held, so it must defer the task: run
// inline, flush would lock the same mutex again.
void Page::post_flush() {
  if (flush_posted_ || outbox_.empty()) return;
  flush_posted_ = true;
  post_([self = shared_from_this()] { self->flush(); });
}

void Page::end_channel(std::uint32_t channel) {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(channel);
    if (closed_ || it == channels_.end() || it->second.ended) return;
    it->second.ended = true;
    waiters.swap(it->second.waiters);
    // The end frame goes behind items already queued, so those still reach the page first. It is
    // not added to the unread count.
    outbox_.push_back(Frame{FrameKind::end, channel, {}});
    post_flush();
  }
  release_waiters(std::move(waiters));
}

// Accepts or refuses the whole batch, looking up the channel from the first frame only. Sizes
// include the 9 header bytes, so even empty payloads count towards the caps.
bool Page::queue(std::vector<Frame> frames) {
  if (frames.empty()) return true;
  const auto channel = frames.front().channel;
  std::size_t size = 0;
  for (const auto& f : frames) size += f.size();
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(channel);
    if (closed_ || it == channels_.end() || it->second.ended) return false;
    auto& state = it->second;
    // With 60 MiB unread, a 5 MiB batch would pass the 64 MiB limit: none of it is queued, though
    // earlier items stay in the outbox ahead of the end frame.
    if (state.unread + size <= CHANNEL_HARD_CAP) {
      state.unread += size;
      for (auto& f : frames) outbox_.push_back(std::move(f));
      post_flush();
      return true;
    }
    // The page has stopped reading: the channel ends here.
    state.ended = true;
    waiters.swap(state.waiters);
    outbox_.push_back(Frame{FrameKind::end, channel, {}});
    post_flush();
  }
  release_waiters(std::move(waiters));
  return false;
}

bool Page::has_room(std::uint32_t channel) const {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(channel);
  if (closed_ || it == channels_.end() || it->second.ended) return true;  // sends fail fast
  return it->second.unread < CHANNEL_BYTE_CAP;
}

void Page::when_room(std::uint32_t channel, std::function<void()> ready) {
  {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(channel);
    bool open = !closed_ && it != channels_.end() && !it->second.ended;
    // Testing and registering under one lock means a read report cannot slip in between and leave
    // the callback waiting. A count exactly at the cap still waits.
    if (open && it->second.unread >= CHANNEL_BYTE_CAP) {
      it->second.waiters.push_back(std::move(ready));
      return;
    }
  }
  post_(std::move(ready));
}

void Page::taken(std::uint32_t channel, std::size_t bytes) {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(channel);
    if (it == channels_.end()) return;
    auto& state = it->second;
    // Clamped because the count is unsigned and end frames were never added to it: 9 unread with
    // 18 reported gives 0, not a huge wrapped number.
    state.unread = bytes > state.unread ? 0 : state.unread - bytes;
    if (state.unread < CHANNEL_BYTE_CAP) waiters.swap(state.waiters);
  }
  release_waiters(std::move(waiters));
}

// Callbacks are posted, not called, so they never run inside the thread that freed the room. Call
// this without the mutex.
void Page::release_waiters(std::vector<std::function<void()>> waiters) {
  for (auto& w : waiters) post_(std::move(w));
}

std::uint64_t Page::listen(std::string event, std::optional<std::string> target) {
  std::lock_guard lock(mutex_);
  auto id = next_listener_++;
  listeners_.push_back(Listener{id, std::move(event), std::move(target)});
  return id;
}

void Page::unlisten(std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
}

bool Page::listens(std::string_view event, std::optional<std::string_view> label) const {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    // A listener without a target hears every label, and an emit without a label reaches every
    // target; only two differing names fail to match.
    if (!l.target || !label || *l.target == *label) return true;
  }
  return false;
}

void Page::push_event(std::string_view event, const Json& payload) {
  Json body = Json::object();
  body["event"] = event;
  body["payload"] = payload;
  // The body is serialised before locking to keep the lock short. Events belong to no channel, so
  // no byte cap applies to them.
  std::lock_guard lock(mutex_);
  if (closed_) return;
  outbox_.push_back(Frame{FrameKind::event, 0, text_bytes(json::dump(body))});
  post_flush();
}

void Page::flush() {
  std::vector<Frame> frames;
  {
    std::lock_guard lock(mutex_);
    // Cleared before the outbox is taken, so a frame queued during delivery posts a new flush
    // instead of being stranded.
    flush_posted_ = false;
    if (closed_) return;
    frames.swap(outbox_);
  }
  if (!frames.empty() && sink_) sink_->deliver(std::move(frames));
}

void Page::close() {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    outbox_.clear();
    // Waiters are released, not discarded, so a sender paused for room resumes and learns from its
    // next send that the page is gone.
    for (auto& [id, state] : channels_) {
      state.ended = true;
      for (auto& w : state.waiters) waiters.push_back(std::move(w));
      state.waiters.clear();
    }
    listeners_.clear();
  }
  release_waiters(std::move(waiters));
}

}  // namespace velmora::shell
