/*
 * Walks a path name by name on open descriptors, with a queue of names still to open and a Walk
 * that records where it stands. A link is not stepped into: the names of its target go to the
 * front of the queue and pass through the same loop as the rest. The Walk keeps the metadata of
 * each folder it entered, so that going up can be checked against it. The Resolved that comes out
 * holds O_PATH descriptors, which cannot be read from; open_regular and open_folder turn them into
 * readable ones.
 */
#include "files/beneath.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>

namespace velmora::files {
namespace {

namespace fs = std::filesystem;

// Inode numbers repeat across file systems, so the device has to match too.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The walk moves its descriptors along and closes them, so it needs a copy of the root's. The flag
// is asked for because a duplicate does not inherit close-on-exec.
Fd duplicate(const Fd& fd) {
  return Fd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
}

// The components of `text` split at "/", without empty ones and ".".
std::vector<std::string> components(std::string_view text) {
  // "/a//./b/" gives "a" and "b". A ".." stays in the list, for the callers to refuse or to walk.
  std::vector<std::string> out;
  while (!text.empty()) {
    auto cut = text.find('/');
    auto name = text.substr(0, cut);
    if (!name.empty() && name != ".") out.emplace_back(name);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return out;
}

// The target of the link open as `link` (O_PATH | O_NOFOLLOW).
std::optional<std::string> read_link(const Fd& link) {
  char buf[PATH_MAX];
  // The empty path reads the link behind the descriptor itself, so a rename or swap of its name
  // changes nothing here.
  ssize_t n = ::readlinkat(link.get(), "", buf, sizeof buf);
  // A filled buffer may hold a target that was cut short, so it counts as a failure. An empty
  // target fails too, which lets resolve_beneath look at the first character without a check.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

struct Opened {
  Fd fd;
  struct stat stat {};
};

// The folder above the folder open as `dir`, which must be `expected`: a folder that moved
// meanwhile has another parent, and the walk then stops.
std::optional<Opened> open_parent(const Fd& dir, const struct stat& expected) {
  Opened up{Fd(::openat(dir.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC))};
  if (!up.fd || ::fstat(up.fd.get(), &up.stat) != 0) return std::nullopt;
  if (!same_file(up.stat, expected)) return std::nullopt;
  return up;
}

// One walk beneath a root: the item reached so far, the folder that holds it and the
// canonical names that lead to it.
class Walk {
 public:
  explicit Walk(const Root& root) : root_(root) { restart(); }

  bool ok() const { return static_cast<bool>(current_); }

  // Back to the root itself (an absolute link target starts there).
  void restart() {
    current_ = duplicate(root_.fd);
    stat_ = root_.stat;
    parent_.reset();
    parent_known_ = true;
    levels_.clear();
    // Length in bytes of the canonical path so far: from the root "/srv/u" with 6, stepping into
    // "ab" gives 9 for "/srv/u/ab".
    length_ = root_.canonical.native().size();
  }

  Status up() {
    // No levels means the walk stands on the root, and one more ".." would leave it.
    if (levels_.empty()) return ErrorKind::forbidden_path;
    // Must run before the level is popped: with levels a and b the folder expected above b is a,
    // the last but one; with a alone it is the root.
    auto above = open_parent(current_, grandparent());
    if (!above) return ErrorKind::not_found;
    length_ -= levels_.back().name.size() + 1;
    levels_.pop_back();
    current_ = std::move(above->fd);
    stat_ = above->stat;
    parent_.reset();
    // The folder above the new current item is not opened yet; finish does that if the walk ends
    // here, and a further down replaces it.
    parent_known_ = false;
    return ok_status();
  }

  // Steps into `name`, opened without following a link; the caller handles links.
  Status down(const std::string& name, Fd next, const struct stat& st) {
    length_ += name.size() + 1;
    // PATH_MAX counts the closing NUL, so a path of exactly that many bytes is already too long.
    if (length_ >= PATH_MAX) return ErrorKind::not_found;
    levels_.push_back({name, st});
    // The current folder becomes the parent before its place is taken. This holds because the
    // caller opened `next` relative to current().
    parent_ = std::move(current_);
    parent_known_ = true;
    current_ = std::move(next);
    stat_ = st;
    return ok_status();
  }

  const Fd& current() const { return current_; }

  // Call it once, as the last step: it moves the descriptors out of the walk. For the root itself
  // the parent stays empty.
  Result<Resolved> finish() {
    if (!parent_known_ && !levels_.empty()) {
      auto above = open_parent(current_, grandparent());
      if (!above) return ErrorKind::not_found;
      parent_ = std::move(above->fd);
    }
    Resolved out;
    out.item = std::move(current_);
    out.parent = std::move(parent_);
    out.stat = stat_;
    for (auto& level : levels_) out.path.push_back(level.name);
    if (!out.path.empty()) out.name = out.path.back();
    return out;
  }

 private:
  struct Level {
    std::string name;
    struct stat stat;
  };
  // The metadata of the folder that holds the current item's parent.
  const struct stat& grandparent() const {
    return levels_.size() >= 2 ? levels_[levels_.size() - 2].stat : root_.stat;
  }

  // Only a reference, so the root must outlive the walk.
  const Root& root_;
  Fd current_;
  struct stat stat_ {};
  Fd parent_;
  bool parent_known_ = true;
  std::vector<Level> levels_;
  std::size_t length_ = 0;
};

}  // namespace

Result<Root> open_root(const fs::path& path) {
  Root root;
  root.fd.reset(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root.fd || ::fstat(root.fd.get(), &root.stat) != 0) return ErrorKind::not_found;
  std::error_code ec;
  root.canonical = fs::canonical(path, ec);
  if (ec) return ErrorKind::not_found;
  // Resolved by text alone, so it may keep links that the canonical form has replaced. It serves
  // for comparing prefixes and is not opened here.
  root.given = fs::absolute(path, ec).lexically_normal();
  if (ec) root.given = root.canonical;
  // The canonical spelling must name the folder just opened.
  struct stat check {};
  if (::stat(root.canonical.c_str(), &check) != 0 || !same_file(check, root.stat)) {
    return ErrorKind::not_found;
  }
  return root;
}

Result<std::vector<std::string>> split_relative(std::string_view relative) {
  auto names = components(relative);
  for (const auto& name : names) {
    // Refused wherever it stands, so "a/../b" fails although it would end beneath the root.
    if (name == "..") return ErrorKind::forbidden_path;
    // A name cannot hold a NUL byte; passing it on would cut the name short.
    if (name.find('\0') != std::string::npos) return ErrorKind::not_found;
  }
  return names;
}

std::optional<std::vector<std::string>> beneath_root(std::string_view path, const Root& root) {
  auto names = components(path);
  for (const fs::path* base : {&root.canonical, &root.given}) {
    auto prefix = components(base->native());
    if (prefix.size() > names.size()) continue;
    if (!std::equal(prefix.begin(), prefix.end(), names.begin())) continue;
    // For the root "/srv/u", "/srv/u/x/y" gives x and y and "/srv/u" gives an empty list, which
    // still counts as beneath; "/srv/user" does not match.
    return std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                                    names.end());
  }
  return std::nullopt;
}

Result<Resolved> resolve_beneath(const Root& root, std::string_view relative,
                                 const BeneathOptions& options) {
  auto names = split_relative(relative);
  if (!names) return names.error();
  std::deque<std::string> todo(names->begin(), names->end());
  Walk walk(root);
  if (!walk.ok()) return ErrorKind::not_found;
  int links = 0;
  std::vector<std::string> rest;
  bool dangling = false;
  std::size_t from_links = 0;  // how many names at the front of `todo` came from link targets
  while (!todo.empty()) {
    std::string name = std::move(todo.front());
    todo.pop_front();
    bool linked = from_links > 0;
    if (linked) --from_links;
    if (name == "..") {  // only ever from a link's target
      if (auto up = walk.up(); !up) return up.error();
      continue;
    }
    // With O_PATH and O_NOFOLLOW together a link is opened as itself instead of failing, so the
    // type check below sees the link.
    Fd next(::openat(walk.current().get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      // Only a name that does not exist may end the walk early. Going on below a regular file
      // gives ENOTDIR and fails even with `stop_at_missing`.
      if (errno != ENOENT || !options.stop_at_missing) return ErrorKind::not_found;
      dangling = linked;
      rest.push_back(std::move(name));
      // The remaining names are copied unwalked, so those that came from a link's target may
      // include "..".
      rest.insert(rest.end(), todo.begin(), todo.end());
      break;
    }
    struct stat st {};
    if (::fstat(next.get(), &st) != 0) return ErrorKind::not_found;
    if (!S_ISLNK(st.st_mode)) {
      if (auto down = walk.down(name, std::move(next), st); !down) return down.error();
      continue;
    }
    if (!options.follow_links) return ErrorKind::forbidden_path;
    // Counts over the whole walk, so the same link met twice counts twice; the 41st fails.
    if (++links > MAX_LINKS) return ErrorKind::not_found;
    auto target = read_link(next);
    if (!target || target->find('\0') != std::string::npos) return ErrorKind::not_found;
    std::vector<std::string> more;
    if (target->front() == '/') {
      auto inside = beneath_root(*target, root);
      if (!inside) return ErrorKind::forbidden_path;
      more = std::move(*inside);
      // The names found are relative to the root, so the walk has to start there again.
      walk.restart();
      if (!walk.ok()) return ErrorKind::not_found;
    } else {
      // The walk did not step into the link, so it still stands in the folder that holds it, where
      // a relative target begins.
      more = components(*target);
    }
    // For "a/b/c" with b a link to "x/y", the queue goes from c to x, y, c and `from_links` to 2;
    // it is back at 0 when c is taken, so c counts as asked for.
    todo.insert(todo.begin(), more.begin(), more.end());
    from_links += more.size();
  }
  auto out = walk.finish();
  if (out) {
    out->rest = std::move(rest);
    out->dangling_link = dangling;
  }
  return out;
}

Result<Fd> open_regular(const Resolved& item) {
  if (!S_ISREG(item.stat.st_mode) || !item.parent) return ErrorKind::not_found;
  // Opened by name in the held parent folder, where the name may by now mean another file; the
  // comparison with the resolved metadata below catches that.
  Fd fd(::openat(item.parent.get(), item.name.c_str(),
                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return ErrorKind::not_found;
  if (!S_ISREG(st.st_mode) || !same_file(st, item.stat)) return ErrorKind::not_found;
  return fd;
}

Result<Fd> open_folder(const Resolved& item) {
  if (!S_ISDIR(item.stat.st_mode)) return ErrorKind::not_found;
  // "." looks up no name that could have changed, and it works for the root too, which has no
  // parent.
  Fd fd(::openat(item.item.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return ErrorKind::not_found;
  return fd;
}

fs::path absolute_path(const Root& root, const Resolved& item) {
  fs::path out = root.canonical;
  for (const auto& name : item.path) out /= name;
  return out;
}

}  // namespace velmora::files
