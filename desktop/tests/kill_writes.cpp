// Kills the writers of the program's stored files at random moments and checks what is left.
//
// For each stored file a child process rewrites it in a loop through the module that owns it,
// one new version after another, and is killed with SIGKILL after a random pause. After every
// kill the file must hold a whole version: the last one the child finished, or the one it was
// writing. A torn file (any other bytes) or a lost one (no file) is a failure. The concurrent
// case has two children write one file at once, as two stores of one agent folder (or two
// program instances) would.
//
//   velmora_kill_writes [--kills N (1000)] [--seed S] [--only NAME] [--folder DIR]
//
// Prints, for each file, the kills, how many left the version the killed write was writing
// (its rename was done) and how many the one before, and the temporary files that the killed
// writes left behind; exits non-zero on any torn or lost file or any failed write. (A new
// device.json holds a fresh id, which tells no version from another: its kills mostly count
// as new.)

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "companion/store.hpp"
#include "files/fd.hpp"
#include "files/write.hpp"
#include "imagecache/imagecache.hpp"
#include "prefs/prefs.hpp"
#include "runtime/runtime.hpp"
#include "windowstate/windowstate.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

// What a writer has got to, in memory shared with the parent: `begun` is set before version
// k is written, `done` once the writer returned.
struct Progress {
  std::atomic<std::uint64_t> begun{0};
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> failed{0};  // writes that reported a failure
};

struct Scenario {
  std::string name;
  fs::path file;
  int writers = 1;
  // Writes version k as writer w, in the process that runs it; false when the writer reported
  // a failure (writers that report nothing always answer true).
  std::function<bool(int w, std::uint64_t k)> write;
  // Whether `content` is version k of writer w.
  std::function<bool(std::string_view content, int w, std::uint64_t k)> is_version;
};

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

// Bytes of `size` that say which writer and version they belong to all the way through.
std::string filler(int w, std::uint64_t k, std::size_t size) {
  std::string stamp = "<" + std::to_string(w) + ":" + std::to_string(k) + ">";
  std::string out;
  out.reserve(size + stamp.size());
  while (out.size() < size) out += stamp;
  out.resize(size);
  return out;
}

// A size between 16 KiB and `largest` that changes with every version.
std::size_t size_of(std::uint64_t k, std::size_t largest) {
  return 16'384 + (k * 7'919) % (largest - 16'384);
}

bool equals(std::string_view content, const std::string& expected) {
  return content == expected;
}

// --- the stored files ---------------------------------------------------------------------

prefs::Prefs prefs_version(std::uint64_t k) {
  prefs::Prefs p;
  p.quick_shortcut = "Ctrl+Shift+" + std::to_string(k % 100'000);
  p.notifications = k % 2;
  p.routines = k % 3;
  p.language = k % 2 ? "es" : "en";
  p.zoom = 0.7 + static_cast<double>(k % 90) / 100.0;
  return prefs::normalize(p);
}

Scenario settings(const fs::path& dir) {
  auto path = dir / "settings.json";
  return {"settings.json", path, 1,
          [path](int, std::uint64_t k) {
            prefs::PrefsStore store(path, prefs::Prefs{});
            store.update([k](prefs::Prefs& p) { p = prefs_version(k); });
            return true;
          },
          [](std::string_view content, int, std::uint64_t k) {
            return equals(content, prefs::write_settings(prefs_version(k)));
          }};
}

windowstate::States window_states(std::uint64_t k) {
  windowstate::States states;
  for (std::uint64_t i = 0; i <= k % 40; ++i) {
    windowstate::WindowState s;
    s.position = std::pair{static_cast<int>(k % 1000), static_cast<int>(i)};
    s.width = 400 + static_cast<double>(k % 1000);
    s.height = 300 + static_cast<double>(i);
    s.maximized = (k + i) % 2;
    states.emplace(i == 0 ? "main" : "browser-" + std::to_string(i), s);
  }
  return states;
}

Scenario window_state(const fs::path& dir) {
  auto path = dir / std::string(windowstate::STATE_FILE);
  return {"window-state.json", path, 1,
          [path](int, std::uint64_t k) {
            windowstate::WindowStateStore store(path, window_states(k));
            return store.save().ok();
          },
          [](std::string_view content, int, std::uint64_t k) {
            return equals(content, windowstate::write_states(window_states(k)));
          }};
}

companion::store::Grants grants_version(std::uint64_t k) {
  companion::store::Grants g;
  for (std::uint64_t i = 0; i <= k % 60; ++i) {
    g.browser_hosts.insert("host" + std::to_string(k) + "-" + std::to_string(i) + ".example");
    g.mac_dirs.insert("/home/user/folder-" + std::to_string(i) + "/" + std::to_string(k));
  }
  g.zorl_ids.insert("zorl-" + std::to_string(k));
  return g;
}

Scenario grants(const fs::path& dir) {
  auto agent = dir / "zorls" / "z1";
  return {"grants.json", agent / "grants.json", 1,
          [agent](int, std::uint64_t k) {
            companion::store::save_grants(companion::store::Store(agent), grants_version(k));
            return true;
          },
          [](std::string_view content, int, std::uint64_t k) {
            return equals(content, companion::store::grants_text(grants_version(k)));
          }};
}

std::vector<companion::store::Message> messages_version(int w, std::uint64_t k) {
  std::vector<companion::store::Message> out;
  const std::size_t count = 300 + k % 300;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back({"m" + std::to_string(i), i % 2 ? "assistant" : "user",
                   filler(w, k, 100 + (i * 37 + k) % 300), 1'700'000'000'000 + i, std::nullopt,
                   std::nullopt});
  }
  return out;
}

Scenario messages(const fs::path& dir, int writers) {
  auto agent = dir / "zorls" / "z1";
  return {writers == 1 ? "messages.json" : "messages.json, two writers at once",
          agent / "messages.json", writers,
          [agent](int w, std::uint64_t k) {
            // Each writer its own store, as two program instances would have.
            companion::store::save_messages(companion::store::Store(agent), messages_version(w, k));
            return true;
          },
          [](std::string_view content, int w, std::uint64_t k) {
            return equals(content, companion::store::messages_text(messages_version(w, k)));
          }};
}

// device.json is written only when it is missing or unreadable: each version first puts an
// id that is not text in place (through the same writer), which the next look-up replaces.
std::string placeholder(std::uint64_t k) {
  return "{\"id\":" + std::to_string(k) + "}";
}

bool fresh_device_file(std::string_view content) {
  // {"id":"xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"}
  if (content.size() != 45 || !content.starts_with("{\"id\":\"") || !content.ends_with("\"}"))
    return false;
  std::string_view id = content.substr(7, 36);
  for (std::size_t i = 0; i < id.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    char c = id[i];
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return id[14] == '4';
}

Scenario device(const fs::path& dir) {
  auto path = dir / "device.json";
  return {"device.json", path, 1,
          [dir, path](int, std::uint64_t k) {
            companion::store::write_atomically(path, placeholder(k));
            (void)companion::store::device_id(dir);
            return true;
          },
          [](std::string_view content, int, std::uint64_t k) {
            return content == placeholder(k) || fresh_device_file(content);
          }};
}

Scenario image_entry(const fs::path& dir) {
  auto folder = dir / "images";
  const std::string key = "/api/v1/users/u1/avatar?v=7";
  auto path = folder / imagecache::file_name(key);
  auto body = [](std::uint64_t k) { return filler(0, k, size_of(k, 1u << 20)); };
  return {"image-cache entry", path, 1,
          [folder, key, body](int, std::uint64_t k) {
            ImageCache cache(folder, std::make_shared<rt::ManualClock>());
            auto bytes = body(k);
            cache.put(key, "image/png",
                      std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()),
                      false);
            return true;
          },
          [body](std::string_view content, int, std::uint64_t k) {
            return equals(content, "image/png\n" + body(k));
          }};
}

Scenario saved_file(const fs::path& dir) {
  auto path = dir / "saved" / "report.pdf";
  auto data = [](std::uint64_t k) { return filler(0, k, size_of(k, 512u << 10)); };
  return {
      "saved file (write_replace)", path, 1,
      [path, data](int, std::uint64_t k) { return files::write_replace(path, data(k)).ok(); },
      [data](std::string_view content, int, std::uint64_t k) { return equals(content, data(k)); }};
}

Scenario saved_file_at(const fs::path& dir) {
  auto folder = dir / "workspace";
  auto data = [](std::uint64_t k) { return filler(0, k, size_of(k, 512u << 10)); };
  return {
      "saved file (write_replace_at)", folder / "notes.txt", 1,
      [folder, data](int, std::uint64_t k) {
        files::Fd at(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        return files::write_replace_at(at.get(), "notes.txt", data(k)).ok();
      },
      [data](std::string_view content, int, std::uint64_t k) { return equals(content, data(k)); }};
}

// --- the kills ----------------------------------------------------------------------------

struct Counts {
  int kills = 0;
  int newer = 0;  // kills that left the version being written: its rename was done
  int older = 0;  // kills that left the version before it
  int torn = 0;
  int lost = 0;
  std::uint64_t failed = 0;  // writes that reported a failure
};

[[noreturn]] void write_forever(const Scenario& s, int w, Progress& p, std::uint64_t first) {
  for (std::uint64_t k = first;; ++k) {
    p.begun.store(k);
    if (s.write(w, k))
      p.done.store(k);
    else
      p.failed.fetch_add(1);
  }
}

// The mean time of one write, from a few writes in this process.
std::chrono::microseconds mean_write(const Scenario& s, std::uint64_t& next) {
  constexpr int kSamples = 4;
  auto start = Clock::now();
  for (int i = 0; i < kSamples; ++i) s.write(0, next++);
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start) / kSamples;
}

std::size_t leftovers(const fs::path& folder, const fs::path& file) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path() != file && entry.path().filename().string().ends_with(".tmp")) ++n;
  }
  return n;
}

Counts run(const Scenario& s, int kills, std::mt19937_64& random, Progress* shared) {
  fs::create_directories(s.file.parent_path());
  // Version 0 of every writer... the file starts as writer 0's first version.
  std::uint64_t next = 1;
  auto mean = mean_write(s, next);
  const auto window =
      std::max<std::chrono::microseconds>(std::chrono::microseconds(300), mean * 3 / 2 * s.writers);
  std::uniform_int_distribution<std::int64_t> pause(0, window.count());
  Counts counts;
  std::string last = read_file(s.file).value_or("");
  for (int w = 0; w < s.writers; ++w) shared[w].failed.store(0);
  for (int i = 0; i < kills; ++i) {
    std::vector<pid_t> children;
    std::vector<std::uint64_t> start(s.writers);
    for (int w = 0; w < s.writers; ++w) {
      Progress& p = shared[w];
      start[w] = next;
      p.begun.store(next - 1);
      p.done.store(next - 1);
      pid_t pid = ::fork();
      if (pid == 0) write_forever(s, w, p, start[w]);
      children.push_back(pid);
      next += 1'000'000;  // each writer's versions apart from the others'
    }
    // The pause starts once every child has begun its first write, so that it lands in the
    // writes and not in the fork.
    for (int w = 0; w < s.writers; ++w) {
      while (shared[w].begun.load() < start[w]) std::this_thread::yield();
    }
    for (pid_t pid : children) {
      std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
      ::kill(pid, SIGKILL);
    }
    for (pid_t pid : children) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    ++counts.kills;
    auto content = read_file(s.file);
    if (!content) {
      ++counts.lost;
      std::fprintf(stderr, "%s: kill %d: the file is gone\n", s.name.c_str(), i);
      break;
    }
    bool older = false;
    bool newer = false;
    bool any_done = false;
    for (int w = 0; w < s.writers; ++w) {
      std::uint64_t b = shared[w].begun.load(), d = shared[w].done.load();
      if (d >= start[w]) {
        any_done = true;
        older = older || s.is_version(*content, w, d);
      }
      if (b > d) newer = newer || s.is_version(*content, w, b);
    }
    if (!any_done) older = older || *content == last;
    bool whole = older || newer;
    counts.newer += newer;
    counts.older += older && !newer;
    if (!whole) {
      ++counts.torn;
      std::fprintf(stderr, "%s: kill %d: the file is torn (%zu bytes):", s.name.c_str(), i,
                   content->size());
      for (int w = 0; w < s.writers; ++w)
        std::fprintf(stderr, " writer %d began %llu, finished %llu (from %llu);", w,
                     static_cast<unsigned long long>(shared[w].begun.load()),
                     static_cast<unsigned long long>(shared[w].done.load()),
                     static_cast<unsigned long long>(start[w]));
      std::fprintf(stderr, " starts \"%.40s\"\n", content->c_str());
      // Start again from a whole version, so that one tear is counted once.
      s.write(0, next++);
      content = read_file(s.file);
    }
    last = std::move(*content);
  }
  for (int w = 0; w < s.writers; ++w) counts.failed += shared[w].failed.load();
  std::printf(
      "%-34s %5d kills: %4d left the new version, %4d the old one; %d torn, %d lost, "
      "%llu failed writes, "
      "%zu temporary files left (one write: %lld us)\n",
      s.name.c_str(), counts.kills, counts.newer, counts.older, counts.torn, counts.lost,
      static_cast<unsigned long long>(counts.failed), leftovers(s.file.parent_path(), s.file),
      static_cast<long long>(mean.count()));
  std::fflush(stdout);
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  int kills = 1000;
  std::uint64_t seed = std::random_device{}();
  std::string only;
  std::optional<fs::path> folder;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--kills")
      kills = std::atoi(argv[i + 1]);
    else if (flag == "--seed")
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (flag == "--only")
      only = argv[i + 1];
    else if (flag == "--folder")
      folder = argv[i + 1];
  }
  fs::path root = folder.value_or(fs::temp_directory_path()) /
                  ("velmora-kill-writes-" + std::to_string(::getpid()));
  fs::create_directories(root);
  std::printf("kill -9 during writes: %d kills per file, seed %llu, in %s\n", kills,
              static_cast<unsigned long long>(seed), root.c_str());

  auto* shared = static_cast<Progress*>(::mmap(
      nullptr, 2 * sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (shared == MAP_FAILED) return 2;
  new (shared) Progress[2];

  // Each file in a folder of its own, so that what its killed writers leave is its own.
  int folders = 0;
  auto next_folder = [&] { return root / std::to_string(++folders); };
  std::vector<Scenario> scenarios = {
      settings(next_folder()),    window_state(next_folder()),  grants(next_folder()),
      messages(next_folder(), 1), device(next_folder()),        image_entry(next_folder()),
      saved_file(next_folder()),  saved_file_at(next_folder()), messages(next_folder(), 2)};
  std::mt19937_64 random(seed);
  int failures = 0;
  for (const auto& s : scenarios) {
    if (!only.empty() && s.name.find(only) == std::string::npos) continue;
    Counts c = run(s, kills, random, shared);
    failures += c.torn + c.lost + static_cast<int>(c.failed);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return failures == 0 ? 0 : 1;
}
