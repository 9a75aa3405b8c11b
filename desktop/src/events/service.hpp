#pragma once
// What the event stream needs from the service connection, as small callback interfaces so
// that the stream's rules run the same against the real client and a test's script.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "error.hpp"

namespace velmora::events {

// Withdraws a pending operation: its callback is not called afterwards (or, if it already
// runs, its result is ignored) and the resources behind it are released.
using Cancel = std::function<void()>;

// The body of an open stream response. Dropping it ends the transfer.
class StreamBody {
 public:
  virtual ~StreamBody() = default;
  // Asks for the next chunk; `done` gets it, or none at the end of the body or on a read
  // error. One read at a time; `done` may run on any thread.
  virtual void read(std::function<void(std::optional<std::string>)> done) = 0;
};

struct StreamReply {
  int status = 0;
  std::unique_ptr<StreamBody> body;  // dropped unread for statuses other than 2xx
};

class StreamService {
 public:
  virtual ~StreamService() = default;
  // Whether the session holds no cookie.
  virtual bool signed_out() const = 0;
  // Calls `raised` once the session's wake-up signal is raised, at once when a raise is
  // already stored. The returned function withdraws the wait without using up a raise.
  virtual Cancel when_signed_in(std::function<void()> raised) = 0;
  // Checks the API path, sends a GET for it with "accept: text/event-stream" and the client's
  // identification, and takes in the response's cookies. `done` gets the response once its
  // headers arrived, or the error: "service_unavailable" when sending failed, any other kind
  // when the path was refused. The returned function abandons the request.
  virtual Cancel open(const std::string& path, std::function<void(Result<StreamReply>)> done) = 0;
};

}  // namespace velmora::events
