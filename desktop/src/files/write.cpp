#include "files/write.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "files/fd.hpp"

namespace velmora::files {
namespace {

namespace fs = std::filesystem;

std::string random_suffix() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  thread_local std::mt19937_64 gen;
  // Seeded again in a forked child, which would otherwise repeat its parent's names: each
  // writer killed mid-write leaves one of them behind, and a run of taken names fails a write.
  thread_local pid_t seeded_in = 0;
  if (seeded_in != ::getpid()) {
    gen.seed(std::random_device{}());
    seeded_in = ::getpid();
  }
  std::string out;
  for (int i = 0; i < 10; ++i) out += kDigits[gen() % 36];
  return out;
}

// A file being written and the folder it is renamed from.
struct Temp {
  int dir = -1;
  std::string name;
  Fd fd;
  bool locked = false;  // a fixed name, held under an exclusive lock until it is renamed
};

// Opens a new hidden temporary file in `dir` next to `name`; a long name is shortened so
// that the temporary one still fits NAME_MAX.
bool open_fresh_temp(int dir, const std::string& name, Temp& temp) {
  constexpr std::size_t kAdded = 16;  // ".", ".", ten random characters, ".tmp"
  std::string stem = name.substr(0, NAME_MAX - kAdded);
  temp.dir = dir;
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp.name = "." + stem + "." + random_suffix() + ".tmp";
    temp.fd.reset(::openat(dir, temp.name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (temp.fd) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Opens the fixed temporary file `name` in `dir` for this write alone. Writers that share the
// name (two stores of one folder, two instances of the program) take turns: each holds an
// exclusive lock on the file while it writes and renames it, and a writer that got the lock
// on a file that was renamed away meanwhile (now the target) lets it go and opens the name
// again. Left-over bytes of a killed write are cut off once the lock is held.
bool open_locked_temp(int dir, const std::string& name, Temp& temp) {
  temp.dir = dir;
  temp.name = name;
  // Every round ends with some writer's file renamed, so waiting rounds never spin.
  for (;;) {
    temp.fd.reset(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!temp.fd) return false;
    if (::flock(temp.fd.get(), LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      return false;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(temp.fd.get(), &held) == 0 &&
        ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      temp.locked = true;
      return ::ftruncate(temp.fd.get(), 0) == 0;
    }
  }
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

Fd open_folder_of(const fs::path& path) {
  auto parent = path.parent_path();
  return Fd(::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Fills `temp` with `pieces` and renames it over `name` in `dir`; removes it on failure.
Status fill_and_rename(Temp& temp, int dir, const std::string& name,
                       std::initializer_list<std::string_view> pieces, std::optional<mode_t> mode,
                       bool durable) {
  bool ok = true;
  struct stat old {};
  if (mode) {
    // Also resets a left-over temporary file's bits.
    ok = ::fchmod(temp.fd.get(), *mode) == 0;
  } else if (::fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
    ok = ::fchmod(temp.fd.get(), old.st_mode & 0777) == 0;
  }
  for (auto piece : pieces) ok = ok && write_all(temp.fd.get(), piece);
  if (durable) ok = ok && ::fsync(temp.fd.get()) == 0;
  if (!temp.locked) ok = ::close(temp.fd.release()) == 0 && ok;
  ok = ok && ::renameat(temp.dir, temp.name.c_str(), dir, name.c_str()) == 0;
  if (!ok) {
    // A locked file is still held here, so the name is still this write's own.
    ::unlinkat(temp.dir, temp.name.c_str(), 0);
    return Error{ErrorKind::service_unavailable};
  }
  // A locked file is let go only now that it is renamed: the writer that waits for it finds
  // it renamed away and opens the name afresh, never writing into the file now in place.
  temp.fd.reset();
  if (!durable) return ok_status();
  // Makes the rename itself durable; a failure here leaves the new content in place.
  Fd folder(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.get());
  return ok_status();
}

}  // namespace

Status write_replace(const fs::path& path, std::string_view data) {
  return write_replace(path, {data}, WriteOptions{});
}

Status write_replace(const fs::path& path, std::initializer_list<std::string_view> pieces,
                     const WriteOptions& options) {
  if (path.filename().empty()) return Error{ErrorKind::invalid_request};
  const fs::path target = resolve_target(path);
  Fd dir = open_folder_of(target);
  if (!dir) return Error{ErrorKind::service_unavailable};
  // Only a file is replaced: a pipe, a device or a folder in its place (or at the end of its
  // link) stays where it is.
  struct stat existing {};
  if (::fstatat(dir.get(), target.filename().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
    return Error{ErrorKind::forbidden_path};
  Temp temp;
  Fd temp_dir;
  if (options.temporary) {
    temp_dir = open_folder_of(*options.temporary);
    if (!temp_dir ||
        !open_locked_temp(temp_dir.get(), options.temporary->filename().string(), temp))
      return Error{ErrorKind::service_unavailable};
  } else if (!open_fresh_temp(dir.get(), target.filename().string(), temp)) {
    return Error{ErrorKind::service_unavailable};
  }
  return fill_and_rename(temp, dir.get(), target.filename().string(), pieces, options.mode,
                         options.durable);
}

Status write_replace_at(int dir, const std::string& name, std::string_view data) {
  if (name.empty() || name.find('/') != std::string::npos) {
    return Error{ErrorKind::invalid_request};
  }
  Temp temp;
  if (!open_fresh_temp(dir, name, temp)) return Error{ErrorKind::service_unavailable};
  return fill_and_rename(temp, dir, name, {data}, std::nullopt, true);
}

}  // namespace velmora::files
