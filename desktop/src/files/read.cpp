#include "files/read.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "files/fd.hpp"
#include "shell/log.hpp"

namespace velmora::files {
namespace {

Stored refused(std::string_view log_target, const std::filesystem::path& path,
               std::string_view why) {
  log::warn(log_target, "{} {}: it is read as missing and left as it is", path.native(), why);
  return Stored{Stored::State::refused, {}};
}

}  // namespace

Stored read_stored(const std::filesystem::path& path, std::size_t limit,
                   std::string_view log_target) {
  struct stat seen {};
  if (::stat(path.c_str(), &seen) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Stored{};
    return refused(log_target, path, "cannot be looked at");
  }
  // Nothing but a regular file is opened: opening a pipe waits for a writer, and a device
  // may act on being opened.
  if (!S_ISREG(seen.st_mode)) return refused(log_target, path, "is not a regular file");
  if (static_cast<std::uintmax_t>(seen.st_size) > limit)
    return refused(log_target, path, "is larger than a stored file may be");
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (!fd || ::fstat(fd.get(), &opened) != 0) return refused(log_target, path, "cannot be opened");
  if (!S_ISREG(opened.st_mode) || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino)
    return refused(log_target, path, "was swapped while it was opened");
  if (static_cast<std::uintmax_t>(opened.st_size) > limit)
    return refused(log_target, path, "is larger than a stored file may be");
  // One byte more than the file holds is asked for, so that a file that grows is caught.
  const auto size = static_cast<std::size_t>(opened.st_size);
  Stored out{Stored::State::read, std::string(size + 1, '\0')};
  std::size_t got = 0;
  while (got < out.bytes.size()) {
    const ssize_t n = ::read(fd.get(), out.bytes.data() + got, out.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refused(log_target, path, "cannot be read");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > size) return refused(log_target, path, "grew while it was read");
  out.bytes.resize(got);
  return out;
}

}  // namespace velmora::files
