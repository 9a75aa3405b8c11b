#pragma once
// Where a relay sends what it receives: the page channel given to "desktop_open".

#include <functional>
#include <memory>
#include <vector>

#include "shell/ipc.hpp"
#include "shell/json.hpp"
#include "shell/types.hpp"

namespace velmora::desktop {

class Frames {
 public:
  virtual ~Frames() = default;
  // One binary message as raw bytes; false when the page no longer takes them.
  virtual bool binary(shell::Bytes bytes) = 0;
  // Several binary messages in order, handed over at once; false as for `binary`.
  virtual bool binaries(std::vector<shell::Bytes> messages) {
    for (auto& m : messages)
      if (!binary(std::move(m))) return false;
    return true;
  }
  // A control message as JSON; a failure is ignored.
  virtual void control(const Json& message) = 0;
  // False while the page has too much unread; `when_room` then runs `ready` (on any thread)
  // once it has room again or is gone.
  virtual bool has_room() const = 0;
  virtual void when_room(std::function<void()> ready) = 0;
  // No more messages come (the relay has ended).
  virtual void end() {}
};

std::shared_ptr<Frames> channel_frames(shell::Channel channel);

}  // namespace velmora::desktop
