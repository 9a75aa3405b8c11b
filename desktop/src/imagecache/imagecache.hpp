#pragma once
// Images fetched through the scheme proxy, kept in memory within a budget and, for versioned
// avatars, on disk across runs.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/runtime.hpp"

namespace velmora {

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct CachedImage {
  std::string content_type;
  SharedBytes body;
};

namespace imagecache {

inline constexpr std::size_t MEMORY_BUDGET = 96u << 20;
inline constexpr std::size_t MAX_BODY = 8u << 20;
// The largest cache file read back: a body at its limit after a content type of up to 4 KiB.
inline constexpr std::size_t MAX_FILE = MAX_BODY + 4096;
inline constexpr std::chrono::seconds SHORT_LIVED{300};

enum class Policy { skip, persistent, short_lived };

Policy policy(std::string_view key, int status, std::string_view content_type,
              std::size_t body_length);

// Whether `key` names a versioned avatar: the only keys the policy may keep on disk.
bool versioned_avatar(std::string_view key);

// The file name of `key`: URL-safe Base64 without padding.
std::string file_name(std::string_view key);

// Reads the bytes of a cache file: the content type up to the first line feed, then the body.
// None when there is no line feed, or the type is not UTF-8 or holds a control character (it
// becomes a response header). Any thread.
std::optional<CachedImage> parse_entry(std::string_view bytes);

// The cache folder under `home`: Library/Caches/<identifier>/images.
std::filesystem::path folder_under(const std::filesystem::path& home);

}  // namespace imagecache

class ImageCache {
 public:
  // Creates `folder` (with parents) when given; a failure leaves a memory-only cache.
  // `clock` defaults to the run time's clock.
  explicit ImageCache(std::optional<std::filesystem::path> folder,
                      std::shared_ptr<rt::Clock> clock = nullptr);

  std::optional<CachedImage> get(const std::string& key);
  // The memory tier only (an expired entry is dropped); never reads the disk.
  std::optional<CachedImage> get_from_memory(const std::string& key);
  void put(const std::string& key, std::string content_type, SharedBytes body, bool short_lived);
  void clear();

  std::size_t memory_total() const;
  const std::optional<std::filesystem::path>& folder() const { return folder_; }

 private:
  struct Entry {
    std::string content_type;
    SharedBytes body;
    rt::TimePoint stored_at;
    bool short_lived = false;
  };

  rt::TimePoint now() const;
  void insert(const std::string& key, std::string content_type, SharedBytes body, bool short_lived);
  void remove_locked(const std::string& key);

  std::optional<std::filesystem::path> folder_;
  std::shared_ptr<rt::Clock> clock_;
  mutable std::mutex mutex_;
  std::deque<std::string> order_;
  std::unordered_map<std::string, Entry> entries_;
  std::size_t total_ = 0;
};

}  // namespace velmora
