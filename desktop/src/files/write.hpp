#pragma once
// Replacing a file's contents so that a crash or a failed write never leaves a truncated file
// in place of the old one: the bytes go to a temporary sibling, which is renamed over the
// target only once everything is on disk.

#include <filesystem>
#include <string_view>

#include "error.hpp"

namespace velmora::files {

// Writes `data` as the whole content of `path`, creating the file or replacing it. The
// temporary sibling is removed on failure. A symbolic link at `path` is followed (the file it
// names is replaced, the link stays). An existing file keeps its permission bits; a new one
// gets the usual ones (0666 less the umask). Blocking; any thread.
Status write_replace(const std::filesystem::path& path, std::string_view data);

}  // namespace velmora::files
