#pragma once
// Opening paths beneath a root folder so that nothing outside it can be reached, symbolic
// links and concurrent changes included. Each component is opened relative to the folder
// before it, without following links (O_PATH | O_NOFOLLOW), and checked once opened; a link
// is read from the descriptor of the link itself and its target is walked the same way, so a
// link that someone swaps in while the walk goes on can redirect nothing outside the root.
// Callers keep working on the descriptors, never on the path text again.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "files/fd.hpp"

namespace velmora::files {

// The most symbolic links one walk follows; more is a loop.
inline constexpr int MAX_LINKS = 40;

// A folder that paths are resolved beneath.
struct Root {
  Fd fd;                            // O_PATH descriptor of the folder
  std::filesystem::path given;      // the path it was opened by
  std::filesystem::path canonical;  // its canonical absolute form
  struct stat stat {};              // its metadata
};

// Opens the folder `path` as a root; links in `path` itself are followed (the root is the
// caller's own folder, not outside input). "not_found" when it is missing or not a folder.
// Blocking; any thread.
Result<Root> open_root(const std::filesystem::path& path);

struct BeneathOptions {
  // Links whose target lies beneath the root are followed, links that lead out answer
  // "forbidden_path". Off: every link on the way answers "forbidden_path".
  bool follow_links = true;
  // A missing component ends the walk without failing: the item answered is the nearest
  // one that exists, and `rest` holds the names that were not found.
  bool stop_at_missing = false;
};

// An item found beneath a root.
struct Resolved {
  Fd item;           // O_PATH descriptor of the item; never a symbolic link
  Fd parent;         // O_PATH descriptor of the folder that holds it; none for the root
  std::string name;  // the item's name in `parent`; empty for the root itself
  std::vector<std::string> path;  // its canonical path beneath the root, one name per component
  std::vector<std::string> rest;  // with `stop_at_missing`, the names left when one was missing
  // With `stop_at_missing`: the first missing name came from a link's target, so `rest` does
  // not continue the path that was asked for (a link to nothing lies on the way).
  bool dangling_link = false;
  struct stat stat {};  // the item's own metadata
};

// The names of the relative path `relative`: leading, trailing and repeated "/" and the
// components "." are dropped; ".." answers "forbidden_path". Any thread.
Result<std::vector<std::string>> split_relative(std::string_view relative);

// The names that the absolute path `path` holds below `root`, when it begins with one of the
// root's two spellings, canonical or given (whole components compared; empty names and "."
// dropped, ".." kept); none otherwise. Any thread.
std::optional<std::vector<std::string>> beneath_root(std::string_view path, const Root& root);

// Resolves `relative` (as `split_relative` reads it) beneath `root`.
// "forbidden_path": ".." in `relative`; a link whose target leads out, that is an absolute
// target outside both spellings of the root or a ".." above it (a target that leaves and
// comes back counts as leading out); any link when links are not followed.
// "not_found": a missing item (unless `stop_at_missing`), a component that is not a folder
// where one is needed, more than MAX_LINKS links, a canonical path longer than PATH_MAX, an
// unreadable folder, or a folder that moved while the walk went through it.
// Blocking; any thread.
Result<Resolved> resolve_beneath(const Root& root, std::string_view relative,
                                 const BeneathOptions& options = {});

// Opens a resolved regular file for reading. The open never waits (O_NONBLOCK) and the
// descriptor is checked to be the very file that was resolved. "not_found" for anything
// else, or when the file was replaced since. Blocking; any thread.
Result<Fd> open_regular(const Resolved& item);

// Opens a resolved folder for listing (the same folder, reopened through its descriptor).
// "not_found" for anything that is not a folder. Blocking; any thread.
Result<Fd> open_folder(const Resolved& item);

// The absolute path of `item`: the canonical root joined with its canonical components.
std::filesystem::path absolute_path(const Root& root, const Resolved& item);

}  // namespace velmora::files
