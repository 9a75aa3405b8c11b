#include "imagecache/imagecache.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "config.hpp"
#include "files/write.hpp"
#include "text/utf8.hpp"

namespace velmora {
namespace imagecache {

bool versioned_avatar(std::string_view key) {
  auto q = key.find('?');
  std::string_view path = key.substr(0, q);
  if (!path.ends_with("/avatar") || q == std::string_view::npos) return false;
  std::string_view query = key.substr(q + 1);
  std::size_t start = 0;
  for (;;) {
    auto amp = query.find('&', start);
    auto piece = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
    if (piece.size() >= 3 && piece.substr(0, 2) == "v=") return true;
    if (amp == std::string_view::npos) return false;
    start = amp + 1;
  }
}

Policy policy(std::string_view key, int status, std::string_view content_type,
              std::size_t body_length) {
  if (status != 200) return Policy::skip;
  if (body_length == 0 || body_length > MAX_BODY) return Policy::skip;
  if (content_type.substr(0, 6) != "image/") return Policy::skip;
  if (versioned_avatar(key)) return Policy::persistent;
  std::string_view path = key.substr(0, key.find('?'));
  if (path.find("/files/") != std::string_view::npos ||
      path.find("/workspace/") != std::string_view::npos)
    return Policy::short_lived;
  return Policy::skip;
}

std::string file_name(std::string_view key) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((key.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto byte = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(key[k]));
  };
  for (; i + 3 <= key.size(); i += 3) {
    std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (key.size() - i == 1) {
    std::uint32_t v = byte(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (key.size() - i == 2) {
    std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::filesystem::path folder_under(const std::filesystem::path& home) {
  return home / "Library" / "Caches" / std::string(config::IDENTIFIER) / "images";
}

// Reads a cache file: the content type up to the first LF, then the body.
std::optional<CachedImage> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  auto lf = std::find(bytes.begin(), bytes.end(), std::uint8_t{'\n'});
  if (lf == bytes.end()) return std::nullopt;
  std::string type(bytes.begin(), lf);
  if (!text::valid_utf8(type)) return std::nullopt;
  // The type becomes a response header: control characters make it unusable.
  for (unsigned char c : type) {
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  }
  auto body = std::make_shared<const std::vector<std::uint8_t>>(lf + 1, bytes.end());
  return CachedImage{std::move(type), std::move(body)};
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
