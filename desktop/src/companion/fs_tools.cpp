#include "companion/fs_tools.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <queue>

#include "companion/tools.hpp"
#include "files/write.hpp"

namespace velmora::companion::tools {
namespace {

constexpr std::string_view OUTSIDE = "path_outside_workspace";
constexpr std::string_view NOT_FOUND = "not_found";

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += '/';
    out += name;
  }
  return out;
}

// Why a tool path has no target.
enum class Miss {
  unavailable,  // the workspace cannot be opened
  outside,      // the path leads out of the workspace, or through a link to nothing
  unreachable,  // the walk cannot go on (a file where a folder is needed, no permission)
};

std::string_view miss_code(Miss miss, std::string_view unreachable) {
  switch (miss) {
    case Miss::unavailable:
      return "workspace_unavailable";
    case Miss::outside:
      return OUTSIDE;
    case Miss::unreachable:
      break;
  }
  return unreachable;
}

// Resolves the tool path `text` beneath the workspace folder `workspace`: the nearest item
// that exists, with the names below it that do not in `rest`.
std::variant<files::Resolved, Miss> resolve(const fs::path& workspace, std::string_view text) {
  std::string_view trimmed = trim_space(text);
  if (workspace.empty()) return Miss::unavailable;
  auto root = files::open_root(workspace);
  if (!root) return Miss::unavailable;
  std::string relative(trimmed);
  if (!trimmed.empty() && trimmed.front() == '/') {
    auto inside = files::beneath_root(trimmed, *root);
    if (!inside) return Miss::outside;
    relative = joined(*inside);  // a ".." left in it is refused below
  }
  files::BeneathOptions options;
  options.stop_at_missing = true;
  auto item = files::resolve_beneath(*root, relative, options);
  if (!item) {
    return item.error().kind == ErrorKind::forbidden_path ? Miss::outside : Miss::unreachable;
  }
  if (item->dangling_link) return Miss::outside;
  return std::move(*item);
}

// The existing item that the tool path `text` names, or the code of a tool that reads it.
std::variant<files::Resolved, std::string> existing(const fs::path& workspace,
                                                    std::string_view text) {
  auto target = resolve(workspace, text);
  if (auto* miss = std::get_if<Miss>(&target)) return std::string(miss_code(*miss, NOT_FOUND));
  auto& item = std::get<files::Resolved>(target);
  if (!item.rest.empty()) return std::string(NOT_FOUND);
  return std::move(item);
}

// Reads once at `offset` (a short read is an answer); -1 on failure.
ssize_t read_at(int fd, char* buf, std::size_t size, std::uint64_t offset) {
  for (;;) {
    ssize_t n = ::pread(fd, buf, size, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The whole content of the open file `fd`.
std::optional<std::string> read_whole(int fd) {
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// How often `needle` occurs in `text` without overlapping, counting at most to 2. The empty
// needle occurs at every character boundary: once in the empty text, more often elsewhere.
int occurrences(std::string_view text, std::string_view needle, std::size_t& first) {
  if (needle.empty()) {
    first = 0;
    return text.empty() ? 1 : 2;
  }
  int count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos && count < 2;
       at = text.find(needle, at + needle.size())) {
    if (count++ == 0) first = at;
  }
  return count;
}

// Creates the folder `name` in the folder open as `dir` (or finds it there) and opens it
// without following a link.
files::Fd make_folder(int dir, const std::string& name) {
  if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) return {};
  return files::Fd(::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// One entry of a folder while it is listed.
struct Seen {
  std::string name;  // as UTF-8 with replacement: the sort key and the name shown
  std::size_t order = 0;
  std::string raw;  // as the file system spells it
  bool operator<(const Seen& other) const {
    return name != other.name ? name < other.name : order < other.order;
  }
};

Json entry_json(int dir, const Seen& seen) {
  struct stat st {};
  bool known = ::fstatat(dir, seen.raw.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  Json out = Json::object();
  out["name"] = seen.name;
  out["kind"] = known && S_ISDIR(st.st_mode) ? "folder" : "file";
  out["size"] =
      known ? Json(static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0))) : Json(nullptr);
  return out;
}

}  // namespace

Read<FsListArgs> read_fs_list(const Json& args) {
  FsListArgs out;
  if (auto path = text_arg(args, "path")) out.path = std::move(*path);
  return out;
}

Read<FsReadArgs> read_fs_read(const Json& args) {
  auto path = text_arg(args, "path");
  if (!path) return missing("path");
  return FsReadArgs{std::move(*path), unsigned_arg(args, "offset").value_or(0)};
}

Read<FsEditArgs> read_fs_edit(const Json& args) {
  FsEditArgs out;
  for (auto [key, field] : {std::pair{"old", &out.old_text}, std::pair{"new", &out.new_text},
                            std::pair{"path", &out.path}}) {
    auto value = text_arg(args, key);
    if (!value) return missing(key);
    *field = std::move(*value);
  }
  return out;
}

Read<FsWriteArgs> read_fs_write(const Json& args) {
  auto content = text_arg(args, "content");
  if (!content) return missing("content");
  if (content->size() > WRITE_LIMIT) return std::string("too_large");
  auto path = text_arg(args, "path");
  if (!path) return missing("path");
  return FsWriteArgs{std::move(*content), std::move(*path)};
}

ToolOutcome listing(const files::Resolved& folder) {
  auto fd = files::open_folder(folder);
  if (!fd) return tool_error(std::string(NOT_FOUND));
  struct Close {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, Close> dir(::fdopendir(fd->get()));
  if (!dir) return tool_error(std::string(NOT_FOUND));
  fd->release();  // the stream owns it now
  // The first entries by name, kept in a bounded heap: a huge folder is read through once
  // without holding all of it.
  std::priority_queue<Seen> kept;
  std::size_t total = 0;
  while (const dirent* item = ::readdir(dir.get())) {
    std::string_view raw = item->d_name;
    if (raw == "." || raw == ".." || raw == SHELL_TEMP) continue;
    Seen seen{lossy_utf8(raw), total++, std::string(raw)};
    if (kept.size() == LISTING_LIMIT && !(seen < kept.top())) continue;
    kept.push(std::move(seen));
    if (kept.size() > LISTING_LIMIT) kept.pop();
  }
  std::vector<Seen> first;
  first.reserve(kept.size());
  for (; !kept.empty(); kept.pop()) first.push_back(kept.top());
  std::reverse(first.begin(), first.end());
  Json entries = Json::array();
  for (const auto& seen : first) entries.push_back(entry_json(::dirfd(dir.get()), seen));
  return tool_result(Json{{"entries", std::move(entries)}, {"total", total}});
}

ToolOutcome read_text(const files::Resolved& file, std::uint64_t offset) {
  if (!S_ISREG(file.stat.st_mode)) return tool_error("not_a_file");
  auto fd = files::open_regular(file);
  if (!fd) return tool_error(std::string(NOT_FOUND));
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return tool_error(std::string(NOT_FOUND));
  auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
  std::string buf(std::max(BINARY_PROBE, READ_LIMIT), '\0');
  ssize_t probe = read_at(fd->get(), buf.data(), BINARY_PROBE, 0);
  if (probe < 0) return tool_error("unreadable");
  if (std::string_view(buf.data(), static_cast<std::size_t>(probe)).find('\0') !=
      std::string_view::npos) {
    return tool_result(Json{{"binary", true}, {"size", size}});
  }
  std::uint64_t start = std::min(offset, size);
  ssize_t n = read_at(fd->get(), buf.data(), READ_LIMIT, start);
  if (n < 0) return tool_error("unreadable");
  std::uint64_t end = start + static_cast<std::uint64_t>(n);
  buf.resize(static_cast<std::size_t>(n));
  return tool_result(Json{{"text", lossy_utf8(buf)},
                          {"size", size},
                          {"nextOffset", end < size ? Json(end) : Json(nullptr)}});
}

ToolOutcome fs_list(const fs::path& workspace, const FsListArgs& args) {
  auto item = existing(workspace, args.path);
  if (auto* code = std::get_if<std::string>(&item)) return tool_error(std::move(*code));
  return listing(std::get<files::Resolved>(item));
}

ToolOutcome fs_read(const fs::path& workspace, const FsReadArgs& args) {
  auto item = existing(workspace, args.path);
  if (auto* code = std::get_if<std::string>(&item)) return tool_error(std::move(*code));
  return read_text(std::get<files::Resolved>(item), args.offset);
}

ToolOutcome fs_edit(const fs::path& workspace, const FsEditArgs& args) {
  auto item = existing(workspace, args.path);
  if (auto* code = std::get_if<std::string>(&item)) return tool_error(std::move(*code));
  const auto& file = std::get<files::Resolved>(item);
  auto fd = files::open_regular(file);  // never opens a FIFO or a device
  if (!fd) return tool_error(std::string(NOT_FOUND));
  auto text = read_whole(fd->get());
  if (!text || !valid_utf8(*text)) return tool_error(std::string(NOT_FOUND));
  std::size_t at = 0;
  int count = occurrences(*text, args.old_text, at);
  if (count == 0) return tool_error("old_text_not_found");
  if (count > 1) return tool_error("old_text_not_unique");
  text->replace(at, args.old_text.size(), args.new_text);
  // Renamed over the very entry that was resolved, in the folder held open.
  if (!files::write_replace_at(file.parent.get(), file.name, *text)) {
    return tool_error("unwritable");
  }
  return tool_result(Json{{"edited", true}});
}

ToolOutcome fs_write(const fs::path& workspace, const FsWriteArgs& args) {
  auto target = resolve(workspace, args.path);
  if (auto* miss = std::get_if<Miss>(&target)) {
    return tool_error(std::string(miss_code(*miss, "unwritable")));
  }
  const auto& found = std::get<files::Resolved>(target);
  if (found.rest.empty()) {
    if (S_ISDIR(found.stat.st_mode)) return tool_error("is_a_folder");
    // An existing file (or FIFO, or device) is replaced, never opened for writing.
    if (!files::write_replace_at(found.parent.get(), found.name, args.content)) {
      return tool_error("unwritable");
    }
    return tool_result(Json{{"written", args.content.size()}});
  }
  // The missing folders are made one below the other through descriptors, so a link put on
  // the way meanwhile is refused rather than followed.
  const auto& rest = found.rest;
  files::Fd made;
  int dir = found.item.get();
  for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
    made = make_folder(dir, rest[i]);
    if (!made) return tool_error("unwritable");
    dir = made.get();
  }
  if (!files::write_replace_at(dir, rest.back(), args.content)) return tool_error("unwritable");
  return tool_result(Json{{"written", args.content.size()}});
}

namespace {

// A tool that works in the calling agent's workspace (an agent kept in memory has none).
template <typename Args>
void add_workspace_tool(ToolTable& tools, std::string name, Read<Args> (*read)(const Json&),
                        ToolOutcome (*work)(const fs::path&, const Args&)) {
  tools.add(std::move(name), kNoApproval, read,
            [work](std::shared_ptr<Agent> agent, Args args) -> Task<ToolOutcome> {
              co_return work(agent->store().workspace().value_or(fs::path()), args);
            });
}

}  // namespace

void register_workspace_tools(ToolTable& tools) {
  add_workspace_tool<FsListArgs>(tools, "fs_list", read_fs_list, fs_list);
  add_workspace_tool<FsReadArgs>(tools, "fs_read", read_fs_read, fs_read);
  add_workspace_tool<FsEditArgs>(tools, "fs_edit", read_fs_edit, fs_edit);
  add_workspace_tool<FsWriteArgs>(tools, "fs_write", read_fs_write, fs_write);
}

}  // namespace velmora::companion::tools
