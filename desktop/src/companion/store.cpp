/*
 * Keeps an agent's grants and conversation as JSON files, and the device id beside them. A save
 * turns its data into text inside Store::write, under the lock that copies of a store share, and
 * replaces the file through a temporary sibling. Loading takes no lock and is all or nothing: one
 * malformed entry makes the whole file read as empty. Once a store is marked gone, its saves do
 * nothing.
 */
#include "companion/store.hpp"

#include "files/read.hpp"
#include "files/write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <openssl/rand.h>

#include "text/number.hpp"

namespace velmora::companion::store {
namespace {

// The order must match the sets in grant_set, since both are reached by the same index. A new kind
// of grant needs an entry in each and a higher bound in the loops of grants_text and parse_grants.
constexpr const char* GRANT_KEYS[] = {"browser_hosts", "zorl_ids", "mac_dirs", "mcp_tools",
                                      "credentials"};

// Answers a pointer to member, so one loop can reach each set of a Grants value. The index is not
// checked and must be 0 to 4.
std::set<std::string> Grants::*grant_set(int index) {
  static std::set<std::string> Grants::*const sets[] = {&Grants::browser_hosts, &Grants::zorl_ids,
                                                        &Grants::mac_dirs, &Grants::mcp_tools,
                                                        &Grants::credentials};
  return sets[index];
}

// The most bytes a stored file of the companion may have to be read: far above what the
// program writes (600 messages, a few grants), so only something that is not its file is
// refused.
constexpr std::size_t kDeviceLimit = 64 * 1024;
constexpr std::size_t kGrantsLimit = 16u << 20;
// 256u << 20 is 268,435,456 bytes, which still fits in 32 bits.
constexpr std::size_t kMessagesLimit = 256u << 20;

std::optional<std::string> read_text(const fs::path& path, std::size_t limit) {
  auto stored = files::read_stored(path, limit, "companion.store");
  if (!stored.read()) return std::nullopt;
  return std::move(stored.bytes);
}

// An optional text member: absent and null are none; `bad` is set for any other type.
std::optional<std::string> optional_text(const Json& object, const char* key, bool& bad) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    bad = true;
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace

// An absent tool or status is left out rather than written as null; optional_text reads both forms
// as none.
Json message_json(const Message& m) {
  Json out = Json::object();
  out["id"] = m.id;
  out["role"] = m.role;
  out["content"] = m.content;
  out["createdAt"] = m.created_at;
  if (m.tool) out["tool"] = *m.tool;
  if (m.status) out["status"] = *m.status;
  return out;
}

std::string grants_text(const Grants& grants) {
  Json out = Json::object();
  for (int i = 0; i < 5; ++i) {
    Json list = Json::array();
    for (const auto& entry : grants.*grant_set(i)) list.push_back(entry);
    out[GRANT_KEYS[i]] = std::move(list);
  }
  return json::dump(out, 2);
}

// A missing key leaves its set empty, but a wrong type drops even the sets already read:
// {"browser_hosts":["a"],"zorl_ids":[1]} yields no grants at all. Text with a repeated key is
// refused as a whole too.
Grants parse_grants(std::string_view text) {
  auto parsed = json::parse(text, {.reject_duplicate_keys = true});
  if (!parsed || !parsed.value->is_object()) return {};
  const Json& object = *parsed.value;
  Grants grants;
  for (int i = 0; i < 5; ++i) {
    auto it = object.find(GRANT_KEYS[i]);
    if (it == object.end()) continue;
    if (!it->is_array()) return {};
    for (const auto& entry : *it) {
      if (!entry.is_string()) return {};
      (grants.*grant_set(i)).insert(entry.get<std::string>());
    }
  }
  return grants;
}

std::string messages_text(const std::vector<Message>& messages) {
  // The comparison keeps the unsigned subtraction from wrapping. With 650 messages skip is 50, so
  // the entries 50 to 649 are written and the oldest are dropped.
  std::size_t skip = messages.size() > KEPT_MESSAGES ? messages.size() - KEPT_MESSAGES : 0;
  Json list = Json::array();
  for (std::size_t i = skip; i < messages.size(); ++i) list.push_back(message_json(messages[i]));
  return json::dump(list);
}

std::vector<Message> parse_messages(std::string_view text) {
  auto parsed = json::parse(text, {.reject_duplicate_keys = true});
  if (!parsed || !parsed.value->is_array()) return {};
  std::vector<Message> out;
  out.reserve(parsed.value->size());
  for (const auto& entry : *parsed.value) {
    if (!entry.is_object()) return {};
    auto id = json::get_string(entry, "id");
    auto role = json::get_string(entry, "role");
    auto content = json::get_string(entry, "content");
    auto created = json::get_u64(entry, "createdAt");
    if (!id || !role || !content || !created) return {};
    // One flag serves both optional members: optional_text sets it but never clears it, so a
    // single test after both calls is enough.
    bool bad = false;
    Message m{std::move(*id),
              std::move(*role),
              std::move(*content),
              *created,
              optional_text(entry, "tool", bad),
              optional_text(entry, "status", bad)};
    if (bad) return {};
    out.push_back(std::move(m));
  }
  return out;
}

// Works upwards until it meets an existing folder, then creates the missing ones from the top
// down. Folders that already exist keep their mode.
void make_folders(const fs::path& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return;
  // A root path is its own parent, so the comparison ends the recursion there; a single relative
  // name has no parent to create.
  if (dir.has_parent_path() && dir.parent_path() != dir) make_folders(dir.parent_path());
  ::mkdir(dir.c_str(), 0700);
}

void write_atomically(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) make_folders(path.parent_path());
  fs::path tmp = path;
  // The extension is replaced, not appended: "grants.json" goes through "grants.tmp". Two files in
  // one folder that differ only in extension would share that sibling.
  tmp.replace_extension("tmp");
  (void)files::write_replace(path, {bytes}, files::WriteOptions{tmp, 0600, true});
}

// The shared state exists even without a folder, so mark_gone and gone work on such a store too.
Store::Store() : files_(std::make_shared<Files>()) {}

// Creating the workspace also creates the agent's folder above it, so later saves find it in
// place.
Store::Store(fs::path dir) : dir_(std::move(dir)), files_(std::make_shared<Files>()) {
  make_folders(*dir_ / "workspace");
}

std::optional<fs::path> Store::workspace() const {
  if (!dir_) return std::nullopt;
  return *dir_ / "workspace";
}

Grants Store::grants() const {
  if (!dir_) return {};
  auto text = read_text(*dir_ / "grants.json", kGrantsLimit);
  return text ? parse_grants(*text) : Grants{};
}

std::vector<Message> Store::messages() const {
  if (!dir_) return {};
  auto text = read_text(*dir_ / "messages.json", kMessagesLimit);
  return text ? parse_messages(*text) : std::vector<Message>{};
}

// Deleting under the write lock keeps a save from running in between. The last written generation
// is kept, so a delayed save of an older copy cannot bring the conversation back.
void Store::clear_conversation() const {
  write([](const fs::path& dir) {
    std::error_code ec;
    fs::remove(dir / "messages.json", ec);
    fs::remove_all(dir / "sessions", ec);
  });
}

void Store::mark_gone() const {
  std::lock_guard lock(files_->mutex);
  files_->gone = true;
}

// The flag is set and the folder deleted under one lock: a write already running finishes first,
// and a later one sees the flag and does not create the folder again.
void Store::remove() const {
  std::lock_guard lock(files_->mutex);
  files_->gone = true;
  if (!dir_) return;
  std::error_code ec;
  fs::remove_all(*dir_, ec);
}

bool Store::gone() const {
  std::lock_guard lock(files_->mutex);
  return files_->gone;
}

void save_grants(const Store& store, const Grants& grants) {
  store.write(
      [&](const fs::path& dir) { write_atomically(dir / "grants.json", grants_text(grants)); });
}

void save_messages(const Store& store, const std::vector<Message>& messages,
                   std::optional<std::uint64_t> generation) {
  store.write([&](const fs::path& dir) {
    // Asked inside the write so that comparing generations and replacing the file happen under one
    // lock; otherwise an older copy could pass the test and land last.
    if (!store.newer_messages(generation)) return;
    write_atomically(dir / "messages.json", messages_text(messages));
  });
}

// Takes no lock itself, because the caller already holds the non-recursive mutex. After generation
// 7, a copy of 6 is refused, 7 is accepted again and 8 becomes the new mark. A copy without a
// generation leaves the mark as it was.
bool Store::newer_messages(std::optional<std::uint64_t> generation) const {
  if (!generation) return true;
  if (files_->written && *generation < *files_->written) return false;
  files_->written = generation;
  return true;
}

std::string new_uuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    // The generator never fails once seeded; fall back to the system source.
    std::FILE* f = std::fopen("/dev/urandom", "rb");
    if (f) {
      std::size_t got = std::fread(b, 1, sizeof b, f);
      (void)got;
      std::fclose(f);
    }
  }
  // The high half of byte 6 holds the version, 4: 0xA7 becomes 0x47. The top two bits of byte 8
  // hold the variant, binary 10: 0xF3 becomes 0xB3.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  const auto* bytes = reinterpret_cast<const char*>(b);
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36 characters
    // in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    text::append_hex(out, std::string_view(bytes + i, 1));
  }
  return out;
}

std::string device_id(const std::optional<fs::path>& root) {
  if (!root) {
    // A function-local static is initialised once even when threads race, so callers without a
    // root share one id.
    static const std::string run_id = new_uuid();
    return run_id;
  }
  static std::mutex mutex;  // two first calls make one id
  std::lock_guard lock(mutex);
  fs::path path = *root / "device.json";
  // Asked for on the main thread too ("companion_device"): read on the blocking pool.
  auto stored = files::read_stored_waiting(path, kDeviceLimit, "companion.store");
  if (stored.read()) {
    auto parsed = json::parse(stored.bytes);
    if (parsed && parsed.value->is_object()) {
      if (auto id = json::get_string(*parsed.value, "id")) return *id;
    }
  }
  // Only a refused file is spared. A missing file, or one without a text "id", falls through and
  // is replaced with a new id.
  if (stored.state == files::Stored::State::refused) {
    // Something that is not the program's file is left alone: an id for this run only.
    static const std::string run_id = new_uuid();
    return run_id;
  }
  std::string id = new_uuid();
  write_atomically(path, json::dump(Json{{"id", id}}));
  return id;
}

}  // namespace velmora::companion::store
