#pragma once
// The workspace disk view: the page browses an agent's workspace folder, reads and edits its
// text files, fetches a file's bytes, and opens or reveals an item with the desktop's default
// handlers. Every path the page sends is relative to the workspace and is opened component by
// component beneath it (files/beneath.hpp), so nothing outside can be reached, through
// symbolic links neither, and a link swapped in by the agent's own shell redirects nothing.
//
// One entry point per command; each begins with `Companion::disk_root` ("not_found" for an
// agent that is not bound) and answers its record or an `Error`. All of them block on file
// work, bounded by the limits below, and may be called on any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "shell/json.hpp"
#include "shell/types.hpp"

namespace velmora::shell {
class Opener;
}

namespace velmora::companion {
class Companion;
}

namespace velmora::companion::disk {

// The largest file shown as text, and the largest text written.
inline constexpr std::uint64_t TEXT_LIMIT = 2'097'152;
// The largest file answered as bytes.
inline constexpr std::uint64_t BYTES_LIMIT = 26'214'400;
// The most entries in one listing.
inline constexpr std::size_t LISTING_LIMIT = 2000;

// One item of a listing. JSON: {"name", "path", "kind", "size", "modifiedAt"}.
struct DiskEntry {
  std::string name;               // the file name, bytes that are not UTF-8 as U+FFFD
  std::string path;               // relative to the workspace, "/" between components
  std::string kind;               // "folder", "file" or "other" (links, sockets, devices, pipes)
  std::uint64_t size = 0;         // the length of a "file"; 0 for the other kinds
  std::uint64_t modified_at = 0;  // ms since the epoch, links not followed; 0 when unknown
};

// JSON: {"path", "entries", "truncated"}.
struct DiskListing {
  std::string path;  // the folder relative to the workspace; "" for the workspace itself
  std::vector<DiskEntry> entries;
  bool truncated = false;  // the folder held more entries than were listed
};

// A file read for the editor. JSON, editable: {"path", "editable": true, "text", "sha256",
// "size"}; not shown as text: {"path", "editable": false, "reason", "size"} and "sha256"
// after them for "binary".
struct TextRead {
  std::string path;  // the page's path without leading and trailing "/"
  bool editable = false;
  std::string text;                   // the whole file, when editable
  std::string reason;                 // "too_large" or "binary", when not editable
  std::uint64_t size = 0;             // the file's length
  std::optional<std::string> sha256;  // the bytes' hash; none for "too_large"
};

// A file's bytes, answered raw. Deliberately without a JSON form, so that it cannot be
// answered as a JSON array by mistake.
struct FileBytes {
  shell::Bytes bytes;
};

// JSON: {"path", "sha256", "size"}.
struct Written {
  std::string path;  // the page's path without leading and trailing "/"
  std::string sha256;
  std::uint64_t size = 0;  // the number of bytes written
};

void to_json(Json& out, const DiskEntry& entry);
void to_json(Json& out, const DiskListing& listing);
void to_json(Json& out, const TextRead& read);
void to_json(Json& out, const Written& written);

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// "companion_disk_list": the folder `path` of the workspace, folders first, then by name
// turned to lower case (byte order; ties keep the folder's order), the first 2000 items the
// folder yields (".DS_Store" is never listed nor counted). The empty path of a workspace that
// does not exist lists empty. "not_found", "forbidden_path".
Result<DiskListing> list(const Companion& host, const std::string& zorl_id, std::string_view path);

// "companion_disk_read": the regular file `path` as text when it is at most 2 MiB of UTF-8
// without NUL bytes; otherwise why not ("too_large" without reading it, or "binary").
// "not_found", "forbidden_path".
Result<TextRead> read(const Companion& host, const std::string& zorl_id, std::string_view path);

// "companion_disk_bytes": the regular file `path`'s bytes, answered raw (not as JSON).
// "not_found", "forbidden_path", "invalid_request" above 25 MiB.
Result<FileBytes> bytes(const Companion& host, const std::string& zorl_id, std::string_view path);

// "companion_disk_write": replaces the content of the existing regular file `path` with
// `text` (never creates one), through a temporary sibling renamed over it. With
// `base_sha256`, the current content must hash to exactly that text, else "file_changed" and
// nothing is written. "invalid_request" for text above 2 MiB, "not_found", "forbidden_path",
// "service_unavailable" when the write fails.
Result<Written> write(const Companion& host, const std::string& zorl_id, std::string_view path,
                      std::string_view text, const std::optional<std::string>& base_sha256);

// "companion_disk_open": opens the item `path` (file or folder) with its default
// application; the opener gets the absolute path as one argument. Answers null.
// "not_found", "forbidden_path", "service_unavailable" when the opener fails.
Status open(const Companion& host, shell::Opener& opener, const std::string& zorl_id,
            std::string_view path);

// "companion_disk_reveal": shows the item `path` in the file manager. Answers null.
// "not_found", "forbidden_path", "service_unavailable" when the opener fails.
Status reveal(const Companion& host, shell::Opener& opener, const std::string& zorl_id,
              std::string_view path);

}  // namespace velmora::companion::disk
