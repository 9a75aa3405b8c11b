#pragma once
// Replacing a file's contents so that a crash or a failed write never leaves a truncated file
// in place of the old one: the bytes go to a temporary sibling, which is renamed over the
// target only once everything is on disk.

#include <sys/types.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace velmora::files {

// Writes `data` as the whole content of `path`, creating the file or replacing it. The
// temporary sibling is removed on failure. A symbolic link at `path` is followed (the file it
// names is replaced, the link stays). Anything but a regular file at the end of it (a pipe, a
// device, a folder) is left in place: "forbidden_path". An existing file keeps its permission
// bits; a new one gets the usual ones (0666 less the umask). Blocking; any thread.
Status write_replace(const std::filesystem::path& path, std::string_view data);

struct WriteOptions {
  // The sibling written first, a fixed name: writers that share it take turns through an
  // exclusive lock on it. None: a fresh hidden name next to the target.
  std::optional<std::filesystem::path> temporary;
  // The permission bits of the written file; none: an existing file's, else the usual ones.
  std::optional<mode_t> mode;
  // Flush the file and its folder to disk before answering.
  bool durable = true;
};

// The same with `options`, writing `pieces` one after the other as the content.
Status write_replace(const std::filesystem::path& path,
                     std::initializer_list<std::string_view> pieces, const WriteOptions& options);

// Replaces the content of the entry `name` (one component) in the folder open as `dir` (any
// descriptor of the folder, O_PATH included) with `data`, through a fresh hidden sibling in
// that same folder, durably. Nothing is looked up by path: a link at `name` is replaced, not
// followed. An existing regular file's permission bits are kept; else the usual ones.
// Blocking; any thread.
Status write_replace_at(int dir, const std::string& name, std::string_view data);

}  // namespace velmora::files
