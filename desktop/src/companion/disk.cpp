#include "companion/disk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include <glib.h>
#include <openssl/evp.h>

#include "companion/mod.hpp"
#include "companion/tools.hpp"
#include "files/beneath.hpp"
#include "files/write.hpp"
#include "shell/opener.hpp"
#include "text/ascii.hpp"
#include "text/number.hpp"
#include "text/utf8.hpp"

namespace velmora::companion::disk {
namespace {

namespace fs = std::filesystem;

// The page's path without leading and trailing "/".
std::string_view trimmed(std::string_view path) {
  return text::trim(path, "/");
}

// A path beneath the workspace as the page sees it: UTF-8 with replacement, and each
// backslash (which a name may hold) turned into "/".
std::string page_path(std::string_view raw) {
  std::string out = text::repair_utf8(raw);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += '/';
    out += name;
  }
  return out;
}

// An item of the workspace, opened beneath it.
struct Found {
  files::Root root;
  files::Resolved item;
};

// The item `path` of the workspace folder `workspace`.
Result<Found> find(const fs::path& workspace, std::string_view path) {
  // A ".." is refused before anything is looked at on disk.
  if (auto names = files::split_relative(path); !names) return names.error();
  auto root = files::open_root(workspace);
  if (!root) return root.error();
  auto item = files::resolve_beneath(*root, path);
  if (!item) return item.error();
  return Found{std::move(*root), std::move(*item)};
}

// The item `path` of the workspace of the agent `zorl_id`.
Result<Found> find(const Companion& host, const std::string& zorl_id, std::string_view path) {
  auto workspace = host.disk_root(zorl_id);
  if (!workspace) return workspace.error();
  return find(*workspace, path);
}

// Reads `fd` to its end into `out`, but never more than `limit` + 1 bytes, so that a file
// that grew past the limit is seen to be too long. `expected` is the length it should have.
template <typename Buffer>
bool read_bounded(int fd, std::uint64_t limit, std::uint64_t expected, Buffer& out) {
  out.resize(static_cast<std::size_t>(std::min(expected, limit)) + 1);
  std::size_t used = 0;
  while (used <= limit) {
    if (used == out.size()) {
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(out.size() * 2, limit + 1)));
    }
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return true;
}

std::uint64_t file_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::string hex(const unsigned char* digest, unsigned length) {
  return text::to_hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

// The SHA-256 of everything left to read in `fd`, read in pieces; none on a read error.
std::optional<std::string> sha256_of(int fd) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::nullopt;
  return hex(digest, length);
}

// --- sorting -----------------------------------------------------------------------------

bool cased(gunichar c) {
  return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c);
}

bool case_ignorable(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      break;
  }
  // The word-internal punctuation that does not break a word.
  switch (c) {
    case '\'':
    case '.':
    case ':':
    case 0x00B7:
    case 0x0387:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A:
      return true;
    default:
      return false;
  }
}

// Whether, skipping case-ignorable characters from `i` in steps of `step`, a cased
// character comes next.
bool cased_beyond(const std::vector<gunichar>& text, std::ptrdiff_t i, std::ptrdiff_t step) {
  for (; i >= 0 && i < static_cast<std::ptrdiff_t>(text.size()); i += step) {
    auto c = text[static_cast<std::size_t>(i)];
    if (!case_ignorable(c)) return cased(c);
  }
  return false;
}

void append(std::string& out, gunichar c) {
  char buf[6];
  out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
}

// `text` (valid UTF-8) in lower case: the full Unicode mapping, independent of the locale
// (each character's own mapping, "İ" as "i̇", and "Σ" as "ς" at the end of a word).
std::string lower_case(std::string_view text) {
  std::vector<gunichar> chars;
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    chars.push_back(g_utf8_get_char(p));
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    auto at = static_cast<std::ptrdiff_t>(i);
    if (chars[i] == 0x0130) {
      out += "i\u0307";
    } else if (chars[i] == 0x03A3) {
      bool final = cased_beyond(chars, at - 1, -1) && !cased_beyond(chars, at + 1, 1);
      append(out, final ? 0x03C2 : 0x03C3);
    } else {
      append(out, g_unichar_tolower(chars[i]));
    }
  }
  return out;
}

void sort_entries(std::vector<DiskEntry>& entries) {
  std::vector<std::pair<std::string, DiskEntry>> keyed;
  keyed.reserve(entries.size());
  for (auto& entry : entries) keyed.emplace_back(lower_case(entry.name), std::move(entry));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    bool a_folder = a.second.kind == "folder";
    bool b_folder = b.second.kind == "folder";
    if (a_folder != b_folder) return a_folder;
    return a.first < b.first;  // std::string compares bytes as unsigned
  });
  entries.clear();
  for (auto& [key, entry] : keyed) entries.push_back(std::move(entry));
}

// --- listing -----------------------------------------------------------------------------

std::uint64_t millis(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(t.tv_sec) * 1000 +
         static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000;
}

DiskEntry entry_of(const std::string& folder, const char* raw_name, const struct stat& st) {
  DiskEntry entry;
  entry.name = text::repair_utf8(raw_name);
  entry.path = page_path(folder.empty() ? std::string(raw_name) : folder + "/" + raw_name);
  if (S_ISDIR(st.st_mode)) {
    entry.kind = "folder";
  } else if (S_ISREG(st.st_mode)) {
    entry.kind = "file";
    entry.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  } else {
    entry.kind = "other";
  }
  entry.modified_at = millis(st.st_mtim);
  return entry;
}

// Collects the first LISTING_LIMIT entries of the folder open as `fd`, in the order the
// file system yields them.
void read_entries(files::Fd fd, const std::string& folder, DiskListing& out) {
  struct Close {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, Close> dir(::fdopendir(fd.get()));
  if (!dir) return;
  fd.release();  // the stream owns it now
  while (const dirent* item = ::readdir(dir.get())) {
    std::string_view name = item->d_name;
    if (name == "." || name == ".." || name == ".DS_Store") continue;
    if (out.entries.size() >= LISTING_LIMIT) {
      out.truncated = true;
      break;
    }
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    out.entries.push_back(entry_of(folder, item->d_name, st));
  }
}

// Hands the absolute path of the item `path` to the opener: one argument, never shell text.
Status hand_over(const Companion& host, shell::Opener& opener,
                 shell::Status (shell::Opener::*action)(std::string_view),
                 const std::string& zorl_id, std::string_view path) {
  auto found = find(host, zorl_id, path);
  if (!found) return found.error();
  if (!(opener.*action)(files::absolute_path(found->root, found->item).native())) {
    return ErrorKind::service_unavailable;
  }
  return ok_status();
}

}  // namespace

void to_json(Json& out, const DiskEntry& entry) {
  out = Json::object();
  out["name"] = entry.name;
  out["path"] = entry.path;
  out["kind"] = entry.kind;
  out["size"] = entry.size;
  out["modifiedAt"] = entry.modified_at;
}

void to_json(Json& out, const DiskListing& listing) {
  out = Json::object();
  out["path"] = listing.path;
  out["entries"] = Json::array();
  for (const auto& entry : listing.entries) out["entries"].push_back(entry);
  out["truncated"] = listing.truncated;
}

void to_json(Json& out, const TextRead& read) {
  out = Json::object();
  out["path"] = read.path;
  out["editable"] = read.editable;
  if (read.editable) {
    out["text"] = read.text;
    out["sha256"] = read.sha256.value_or("");
    out["size"] = read.size;
    return;
  }
  out["reason"] = read.reason;
  out["size"] = read.size;
  if (read.sha256) out["sha256"] = *read.sha256;
}

void to_json(Json& out, const Written& written) {
  out = Json::object();
  out["path"] = written.path;
  out["sha256"] = written.sha256;
  out["size"] = written.size;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return hex(digest, length);
}

Result<DiskListing> list(const Companion& host, const std::string& zorl_id, std::string_view path) {
  auto workspace = host.disk_root(zorl_id);
  if (!workspace) return workspace.error();
  std::error_code ec;
  if (trimmed(path).empty() && !fs::exists(*workspace, ec)) return DiskListing{};
  auto found = find(*workspace, path);
  if (!found) return found.error();
  auto fd = files::open_folder(found->item);
  if (!fd) return fd.error();
  DiskListing out;
  std::string folder = joined(found->item.path);
  out.path = page_path(folder);
  read_entries(std::move(*fd), folder, out);
  // Cut before the sort: a folder of more items lists the first ones it yielded.
  sort_entries(out.entries);
  return out;
}

Result<TextRead> read(const Companion& host, const std::string& zorl_id, std::string_view path) {
  auto found = find(host, zorl_id, path);
  if (!found) return found.error();
  auto fd = files::open_regular(found->item);
  if (!fd) return fd.error();
  TextRead out;
  out.path = std::string(trimmed(path));
  std::uint64_t size = file_size(fd->get());
  std::string bytes;
  if (size <= TEXT_LIMIT && !read_bounded(fd->get(), TEXT_LIMIT, size, bytes)) {
    return ErrorKind::not_found;
  }
  if (size > TEXT_LIMIT || bytes.size() > TEXT_LIMIT) {
    out.reason = "too_large";
    out.size = std::max<std::uint64_t>(file_size(fd->get()), std::max(size, bytes.size()));
    return out;
  }
  out.size = bytes.size();
  out.sha256 = sha256_hex(bytes);
  if (!text::valid_utf8(bytes) || bytes.find('\0') != std::string::npos) {
    out.reason = "binary";
    return out;
  }
  out.editable = true;
  out.text = std::move(bytes);
  return out;
}

Result<FileBytes> bytes(const Companion& host, const std::string& zorl_id, std::string_view path) {
  auto found = find(host, zorl_id, path);
  if (!found) return found.error();
  auto fd = files::open_regular(found->item);
  if (!fd) return fd.error();
  std::uint64_t size = file_size(fd->get());
  if (size > BYTES_LIMIT) return ErrorKind::invalid_request;
  FileBytes out;
  if (!read_bounded(fd->get(), BYTES_LIMIT, size, out.bytes)) return ErrorKind::not_found;
  if (out.bytes.size() > BYTES_LIMIT) return ErrorKind::invalid_request;
  return out;
}

Result<Written> write(const Companion& host, const std::string& zorl_id, std::string_view path,
                      std::string_view text, const std::optional<std::string>& base_sha256) {
  auto workspace = host.disk_root(zorl_id);
  if (!workspace) return workspace.error();
  if (text.size() > TEXT_LIMIT) return ErrorKind::invalid_request;
  auto found = find(*workspace, path);
  if (!found) return found.error();
  // Never creates a file: the item must be an existing regular file.
  auto fd = files::open_regular(found->item);
  if (!fd) return fd.error();
  if (base_sha256) {
    auto current = sha256_of(fd->get());
    if (!current) return ErrorKind::not_found;
    if (*current != *base_sha256) return ErrorKind::file_changed;
  }
  // Renamed over the very entry that was resolved, in the folder held open: a link put in
  // its place meanwhile is replaced, not followed.
  if (!files::write_replace_at(found->item.parent.get(), found->item.name, text)) {
    return ErrorKind::service_unavailable;
  }
  return Written{std::string(trimmed(path)), sha256_hex(text), text.size()};
}

Status open(const Companion& host, shell::Opener& opener, const std::string& zorl_id,
            std::string_view path) {
  return hand_over(host, opener, &shell::Opener::open_path, zorl_id, path);
}

Status reveal(const Companion& host, shell::Opener& opener, const std::string& zorl_id,
              std::string_view path) {
  return hand_over(host, opener, &shell::Opener::reveal, zorl_id, path);
}

}  // namespace velmora::companion::disk
