#include "files/write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace velmora::files {
namespace {

namespace fs = std::filesystem;

// A file descriptor closed on every path out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

std::string random_suffix() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  thread_local std::mt19937_64 gen{std::random_device{}()};
  std::string out;
  for (int i = 0; i < 10; ++i) out += kDigits[gen() % 36];
  return out;
}

// Opens a new temporary file next to `target`; answers its path and descriptor.
bool open_temp(const fs::path& target, fs::path& temp, Fd& fd) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp =
        target.parent_path() / ("." + target.filename().string() + "." + random_suffix() + ".tmp");
    fd.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd.fd >= 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The file that `path` names, following symbolic links; `path` itself when it does not exist.
fs::path resolve_target(const fs::path& path) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    auto real = fs::canonical(path, ec);
    if (!ec) return real;
  }
  return path;
}

}  // namespace

Status write_replace(const fs::path& path, std::string_view data) {
  return write_replace(path, {data}, WriteOptions{});
}

Status write_replace(const fs::path& path, std::initializer_list<std::string_view> pieces,
                     const WriteOptions& options) {
  if (path.filename().empty()) return Error{ErrorKind::invalid_request};
  const fs::path target = resolve_target(path);
  fs::path temp;
  Fd fd;
  if (options.temporary) {
    temp = *options.temporary;
    fd.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd.fd < 0) return Error{ErrorKind::service_unavailable};
  } else if (!open_temp(target, temp, fd)) {
    return Error{ErrorKind::service_unavailable};
  }

  bool ok = true;
  struct stat old {};
  if (options.mode) {
    // Also resets a left-over temporary file's bits.
    ok = ::fchmod(fd.fd, *options.mode) == 0;
  } else if (::stat(target.c_str(), &old) == 0) {
    ok = ::fchmod(fd.fd, old.st_mode & 0777) == 0;
  }
  for (auto piece : pieces) ok = ok && write_all(fd.fd, piece);
  if (options.durable) ok = ok && ::fsync(fd.fd) == 0;
  ok = ::close(fd.release()) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return Error{ErrorKind::service_unavailable};
  }
  if (!options.durable) return ok_status();
  // Makes the rename itself durable; a failure here leaves the new content in place.
  Fd dir;
  dir.fd = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd >= 0) ::fsync(dir.fd);
  return ok_status();
}

}  // namespace velmora::files
