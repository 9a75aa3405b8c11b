#include "imagecache/imagecache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "config.hpp"
#include "files/write.hpp"
#include "text/utf8.hpp"

namespace velmora {
namespace imagecache {

std::filesystem::path folder_under(const std::filesystem::path& home) {
  return home / "Library" / "Caches" / std::string(config::IDENTIFIER) / "images";
}

// Reads a cache file: only a regular file of at most MAX_FILE bytes, opened without following
// a link and without waiting (a file swapped for a link, a device or a pipe is a miss).
std::optional<CachedImage> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::string bytes;
  bool whole = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
               static_cast<std::uint64_t>(st.st_size) <= MAX_FILE;
  if (whole) {
    // One byte more than the file holds is asked for, so that a file that grows is caught.
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        whole = n == 0;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    whole = whole && got <= static_cast<std::size_t>(st.st_size);
    bytes.resize(got);
  }
  ::close(fd);
  if (!whole) return std::nullopt;
  return parse_entry(bytes);
}

// Writes a cache file through a temporary sibling and a rename, so a torn write is never
// read back. Each write has a sibling of its own: two writes of one key at once each rename
// a whole file, and the later rename wins.
void write_file(const std::filesystem::path& path, std::string_view type,
                const std::vector<std::uint8_t>& body) {
  std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
  (void)files::write_replace(path, {type, "\n", bytes},
                             files::WriteOptions{std::nullopt, 0600, false});
}

}  // namespace imagecache

ImageCache::ImageCache(std::optional<std::filesystem::path> folder,
                       std::shared_ptr<rt::Clock> clock)
    : folder_(std::move(folder)), clock_(std::move(clock)) {
  if (folder_) {
    std::error_code ec;
    std::filesystem::create_directories(*folder_, ec);
  }
}

rt::TimePoint ImageCache::now() const {
  return clock_ ? clock_->now() : rt::get().clock().now();
}

void ImageCache::remove_locked(const std::string& key) {
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    auto size = it->second.body ? it->second.body->size() : 0;
    total_ = size > total_ ? 0 : total_ - size;
    entries_.erase(it);
  }
  std::erase(order_, key);
}

void ImageCache::insert(const std::string& key, std::string content_type, SharedBytes body,
                        bool short_lived) {
  auto stored_at = now();
  std::lock_guard lock(mutex_);
  if (entries_.count(key)) remove_locked(key);
  total_ += body ? body->size() : 0;
  order_.push_back(key);
  entries_[key] = Entry{std::move(content_type), std::move(body), stored_at, short_lived};
  while (total_ > imagecache::MEMORY_BUDGET && !order_.empty()) {
    auto oldest = order_.front();
    remove_locked(oldest);
  }
}

std::optional<CachedImage> ImageCache::get_from_memory(const std::string& key) {
  auto at = now();
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  const auto& e = it->second;
  auto age = std::chrono::duration_cast<std::chrono::seconds>(at - e.stored_at);
  if (!e.short_lived || age < imagecache::SHORT_LIVED) return CachedImage{e.content_type, e.body};
  remove_locked(key);
  return std::nullopt;
}

std::optional<CachedImage> ImageCache::get(const std::string& key) {
  if (auto hit = get_from_memory(key)) return hit;
  if (!folder_) return std::nullopt;
  auto image = imagecache::read_file(*folder_ / imagecache::file_name(key));
  if (!image) return std::nullopt;
  insert(key, image->content_type, image->body, false);
  return image;
}

void ImageCache::put(const std::string& key, std::string content_type, SharedBytes body,
                     bool short_lived) {
  if (!short_lived && folder_ && body) {
    imagecache::write_file(*folder_ / imagecache::file_name(key), content_type, *body);
  }
  insert(key, std::move(content_type), std::move(body), short_lived);
}

void ImageCache::clear() {
  {
    std::lock_guard lock(mutex_);
    order_.clear();
    std::unordered_map<std::string, Entry>().swap(entries_);
    total_ = 0;
  }
  if (!folder_) return;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(*folder_, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code rm;
    std::filesystem::remove_all(it->path(), rm);
  }
}

std::size_t ImageCache::memory_total() const {
  std::lock_guard lock(mutex_);
  return total_;
}

}  // namespace velmora
