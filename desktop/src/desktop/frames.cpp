/*
 * Adapts a page channel to the interface a relay writes to, by forwarding each call to the channel
 * it owns.
 */
#include "desktop/frames.hpp"

namespace velmora::desktop {
namespace {

class ChannelFrames final : public Frames {
 public:
  explicit ChannelFrames(shell::Channel channel) : channel_(std::move(channel)) {}

  bool binary(shell::Bytes bytes) override { return channel_.send_bytes(std::move(bytes)); }
  // Passes the whole list in one channel call; the base version would send the messages one at a
  // time and stop at the first refusal.
  bool binaries(std::vector<shell::Bytes> messages) override {
    return channel_.send_bytes(std::move(messages));
  }
  void control(const Json& message) override { channel_.send(message); }
  bool has_room() const override { return channel_.has_room(); }
  void when_room(std::function<void()> ready) override { channel_.when_room(std::move(ready)); }
  void end() override { channel_.end(); }

 private:
  shell::Channel channel_;
};

}  // namespace

std::shared_ptr<Frames> channel_frames(shell::Channel channel) {
  return std::make_shared<ChannelFrames>(std::move(channel));
}

}  // namespace velmora::desktop
