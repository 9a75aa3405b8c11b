#pragma once
// The event-stream task: keeps the hub connected to the service while the user is signed
// in, resumes after the last accepted event and backs off between attempts.

#include <chrono>
#include <memory>

namespace velmora::events {

class EventsHub;
class TaskControl;

inline constexpr std::chrono::seconds SIGN_IN_WAIT{30};
// How long the stream may stay silent, and how long the service may take to answer.
inline constexpr std::chrono::seconds STREAM_SILENCE{120};
inline constexpr std::chrono::seconds MAX_BACKOFF{30};
// A connection that lasted this long is followed by the shortest delay again.
inline constexpr std::chrono::seconds STAYED_UP{30};

// Starts the task for `hub` on the run time; `task` is its handle, already stored in the hub.
void start_stream_task(std::shared_ptr<EventsHub> hub, std::shared_ptr<TaskControl> task);

}  // namespace velmora::events
