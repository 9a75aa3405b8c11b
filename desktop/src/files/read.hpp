#pragma once
// Reading the files the program stores (settings, window state, the companion's device,
// grants and conversations): only a regular file within a size limit is read. A link is
// followed only to a regular file; a pipe, device, socket or folder is never opened, and the
// file is opened without waiting (O_NONBLOCK) and checked with fstat to be the regular file
// that was looked at. Anything else reads as not there, with a warning, and the writers leave
// it in place (`write_replace` replaces only regular files).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::files {

struct Stored {
  enum class State {
    read,     // `bytes` holds the whole file
    missing,  // nothing is at the path
    refused,  // something is there that is not a regular file within the limit, or reading
              // it failed: it is not the program's to read or to replace
  };
  State state = State::missing;
  std::string bytes;
  bool read() const { return state == State::read; }
};

// Reads the stored file at `path`, at most `limit` bytes (a larger file, or one that grows
// past its size while it is read, is refused). A refusal is logged under `log_target`.
// Blocking: call it off the main thread (see `read_stored_waiting`). Any thread.
Stored read_stored(const std::filesystem::path& path, std::size_t limit,
                   std::string_view log_target);

// The same on the blocking pool, for a caller on the main thread that cannot go on without
// the file (start-up): waits at most `wait` for it, after which the file reads as refused.
Stored read_stored_waiting(const std::filesystem::path& path, std::size_t limit,
                           std::string_view log_target,
                           std::chrono::milliseconds wait = std::chrono::seconds(2));

}  // namespace velmora::files
