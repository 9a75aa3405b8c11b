#pragma once
// The agent host's files: the device identity, and per agent its remembered grants, its
// conversation, its workspace and the sidecar's session folder. Reads are lenient (a missing
// or malformed file reads as empty); writes go through a sibling ".tmp" and a rename and
// report nothing.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"

namespace velmora::companion::store {

namespace fs = std::filesystem;

// How many messages "messages.json" keeps.
inline constexpr std::size_t KEPT_MESSAGES = 600;

struct Message {
  std::string id;
  std::string role;  // "user", "assistant", "step" or "note"
  std::string content;
  std::uint64_t created_at = 0;
  std::optional<std::string> tool;
  std::optional<std::string> status;
  friend bool operator==(const Message&, const Message&) = default;
};

// The remembered grants; each set in ascending byte order.
struct Grants {
  std::set<std::string> browser_hosts;
  std::set<std::string> zorl_ids;
  std::set<std::string> mac_dirs;
  std::set<std::string> mcp_tools;    // server id "/" tool
  std::set<std::string> credentials;  // credential id "@" host
  friend bool operator==(const Grants&, const Grants&) = default;
};

// The message as the files and the page see it.
Json message_json(const Message& message);

// The formats: "grants.json" pretty, "messages.json" compact with the last 600 entries.
std::string grants_text(const Grants& grants);
Grants parse_grants(std::string_view text);
std::string messages_text(const std::vector<Message>& messages);
std::vector<Message> parse_messages(std::string_view text);

// Creates `dir` and its missing parents, each 0700; failures are ignored.
void make_folders(const fs::path& dir);
// Writes `bytes` to `path` through the sibling with the extension "tmp" (0600) and a
// rename; failures are dropped.
void write_atomically(const fs::path& path, std::string_view bytes);

// One agent's folder. A store without a folder keeps nothing on disk. Copies share one
// write lock, so writes of one agent's files never overlap, and once the store is removed
// no write re-creates the folder.
class Store {
 public:
  // A store that keeps nothing on disk.
  Store();
  // The store of `dir`; creates dir / "workspace" (failures ignored).
  explicit Store(fs::path dir);

  const std::optional<fs::path>& dir() const { return dir_; }
  bool on_disk() const { return dir_.has_value(); }
  // The workspace folder; none for a store without a folder.
  std::optional<fs::path> workspace() const;

  Grants grants() const;
  std::vector<Message> messages() const;
  // Deletes "messages.json" and the "sessions" folder.
  void clear_conversation() const;
  // Marks the store gone: later writes do nothing.
  void mark_gone() const;
  // Marks the store gone, then deletes its whole folder.
  void remove() const;
  bool gone() const;

  // Under the write lock: false when a copy of the conversation newer than `generation`
  // was already written (a copy without a generation is always written).
  bool newer_messages(std::optional<std::uint64_t> generation) const;

  // Runs `write` under the store's write lock unless the store is gone or has no folder.
  template <typename F>
  void write(F&& write) const {
    if (!dir_) return;
    std::lock_guard lock(files_->mutex);
    if (files_->gone) return;
    write(*dir_);
  }

 private:
  struct Files {
    std::mutex mutex;
    bool gone = false;
    std::optional<std::uint64_t> written;  // generation of the last conversation written
  };
  std::optional<fs::path> dir_;
  std::shared_ptr<Files> files_;
};

void save_grants(const Store& store, const Grants& grants);
// Writes the last 600 messages. `generation` orders copies of one conversation: a copy
// older than one already written is dropped, so a late delayed save never undoes a flush.
void save_messages(const Store& store, const std::vector<Message>& messages,
                   std::optional<std::uint64_t> generation = std::nullopt);

// A new random version-4 UUID, lower-case and hyphenated.
std::string new_uuid();
// Reads root / "device.json" or creates it. Without a root the id lasts for the run.
std::string device_id(const std::optional<fs::path>& root);

}  // namespace velmora::companion::store
