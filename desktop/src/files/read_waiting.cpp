// Reading a stored file on the blocking pool for a caller on the main thread (start-up).

#include <future>
#include <memory>

#include <boost/asio/post.hpp>

#include "files/read.hpp"
#include "runtime/runtime.hpp"
#include "shell/log.hpp"

namespace velmora::files {

Stored read_stored_waiting(const std::filesystem::path& path, std::size_t limit,
                           std::string_view log_target, std::chrono::milliseconds wait) {
  auto done = std::make_shared<std::promise<Stored>>();
  auto result = done->get_future();
  boost::asio::post(rt::get().blocking(), [done, path, limit, target = std::string(log_target)] {
    done->set_value(read_stored(path, limit, target));
  });
  if (result.wait_for(wait) != std::future_status::ready) {
    log::warn(log_target, "{} took too long to read: it is read as missing and left as it is",
              path.native());
    return Stored{Stored::State::refused, {}};
  }
  return result.get();
}

}  // namespace velmora::files
