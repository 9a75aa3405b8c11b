#pragma once
// The workspace file tools: an agent's model lists, reads, edits and writes the files of its
// own workspace without asking the user ("fs_list", "fs_read", "fs_edit", "fs_write").
//
// Every path is resolved beneath the workspace component by component (files/beneath.hpp):
// links that stay inside are followed, links that lead out or to nothing are refused, and the
// work goes on through the descriptors of what was resolved, so a link swapped in meanwhile
// (by the agent's own shell, say) redirects nothing. Anything that is not a regular file is
// never opened for reading, so a FIFO or a device cannot make a read wait. Edits and writes
// go to a temporary sibling that is renamed over the file, so a failed write leaves the old
// content whole.
//
// Each tool has a reader, which takes its arguments from the model's JSON and answers the
// code of the first one that cannot be read, and an entry point, which takes the arguments
// read and the workspace folder and answers the tool's result or one code. The entry points
// block on file work (bounded by the limits below, except that an edit reads and writes the
// whole file) and may be called on any thread; the tool call's task calls them directly.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "companion/runs.hpp"
#include "files/beneath.hpp"
#include "shell/json.hpp"

namespace velmora::companion::tools {

namespace fs = std::filesystem;

// The most entries a listing answers, and the most bytes a read answers.
inline constexpr std::size_t LISTING_LIMIT = 200;
inline constexpr std::size_t READ_LIMIT = 20'000;
// A file with a NUL byte among its first this many bytes is binary.
inline constexpr std::size_t BINARY_PROBE = 4'096;
// The longest content "fs_write" accepts, in bytes.
inline constexpr std::size_t WRITE_LIMIT = 200'000;
// The entry a listing never shows: the shell's temporary folder.
inline constexpr std::string_view SHELL_TEMP = ".tmp";

// A tool's arguments once read, or the code of the first that could not be read.
template <typename T>
using Read = std::variant<T, std::string>;

struct FsListArgs {
  std::string path = ".";  // "path" when it is text
};
struct FsReadArgs {
  std::string path;
  std::uint64_t offset = 0;  // "offset" when it is a whole non-negative number
};
struct FsEditArgs {
  std::string old_text;  // "old"
  std::string new_text;  // "new"
  std::string path;
};
struct FsWriteArgs {
  std::string content;  // at most WRITE_LIMIT bytes
  std::string path;
};

// The readers, checking the keys in this order: "fs_list" never fails; "fs_read":
// "missing_path"; "fs_edit": "missing_old", "missing_new", "missing_path"; "fs_write":
// "missing_content", "too_large" (content above WRITE_LIMIT bytes), "missing_path". Pure.
Read<FsListArgs> read_fs_list(const Json& args);
Read<FsReadArgs> read_fs_read(const Json& args);
Read<FsEditArgs> read_fs_edit(const Json& args);
Read<FsWriteArgs> read_fs_write(const Json& args);

// `workspace` is the agent's folder joined with "workspace" (`Store::workspace`), in the
// form the host built it; an empty path (a store kept in memory) answers
// "workspace_unavailable". A tool path is trimmed of white space; a relative one is taken
// inside the workspace, an absolute one must begin with the workspace in its given or its
// canonical form. Codes every tool may answer besides its own: "workspace_unavailable" (the
// workspace cannot be opened) and "path_outside_workspace" (an absolute path elsewhere, ".."
// among the components, a link that leads out of the workspace or to nothing).

// "fs_list": {"entries": [{"name", "kind": "folder"|"file", "size"}], "total"}; the first
// LISTING_LIMIT entries by name (UTF-8 bytes), ".tmp" left out and not counted. "not_found"
// for a path that is missing or not a folder.
ToolOutcome fs_list(const fs::path& workspace, const FsListArgs& args);

// "fs_read": {"text", "size", "nextOffset"} with at most READ_LIMIT bytes from `offset`, or
// {"binary": true, "size"}. "not_found", "not_a_file", "unreadable".
ToolOutcome fs_read(const fs::path& workspace, const FsReadArgs& args);

// "fs_edit": replaces the one occurrence of `old_text` in the UTF-8 file with `new_text`:
// {"edited": true}. "not_found" (missing, not a regular file, not UTF-8, unreadable),
// "old_text_not_found", "old_text_not_unique", "unwritable" (the file is then unchanged).
ToolOutcome fs_edit(const fs::path& workspace, const FsEditArgs& args);

// "fs_write": creates the file and its missing folders, or replaces its whole content:
// {"written": bytes}. "is_a_folder" (the workspace itself or an existing folder),
// "unwritable" (folders created before the failure stay).
ToolOutcome fs_write(const fs::path& workspace, const FsWriteArgs& args);

// Registers "fs_list", "fs_read", "fs_edit" and "fs_write", none of which asks; each works in
// the calling agent's workspace, directly on the tool call's task. At start-up.
void register_workspace_tools(ToolTable& tools);

// What the workspace and the folder tools share, on an item already resolved and checked.
// The listing of the folder `folder`: "not_found" when it is not a folder or cannot be
// opened. Entries whose metadata cannot be read count as files with a null size.
ToolOutcome listing(const files::Resolved& folder);
// A read of the file `file` from `offset`: "not_a_file" for anything but a regular file
// (never opened, so nothing waits), "not_found" when it cannot be opened or was replaced
// since it was resolved, "unreadable" for a failed read.
ToolOutcome read_text(const files::Resolved& file, std::uint64_t offset);

}  // namespace velmora::companion::tools
