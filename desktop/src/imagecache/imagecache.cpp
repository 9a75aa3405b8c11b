#include "imagecache/imagecache.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "config.hpp"
#include "files/write.hpp"
#include "text/utf8.hpp"

namespace velmora {
namespace imagecache {

std::filesystem::path folder_under(const std::filesystem::path& home) {
  return home / "Library" / "Caches" / std::string(config::IDENTIFIER) / "images";
}

std::optional<CachedImage> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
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
