/*
 * Exercises the image cache from the rule that decides what may be stored, through file naming, to
 * entries kept in memory and on disk. The cache tests pass in a hand-moved clock and, where disk
 * matters, a temporary folder, so expiry needs no waiting and files can be counted or tampered
 * with. The last argument of `put` picks the path: true keeps an entry in memory for a limited
 * time, false also writes it to the folder when there is one. A second cache on the same folder
 * starts with empty memory, so its hits prove what reached the disk.
 */
#include "imagecache/imagecache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using imagecache::Policy;

SharedBytes bytes(std::size_t n, std::uint8_t fill = 7) {
  return std::make_shared<const std::vector<std::uint8_t>>(n, fill);
}

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/velmora-imagecache-XXXXXX";
    // `mkdtemp` overwrites the X characters in place, so the template has to be a writable array
    // and not a pointer to a literal.
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    // The overload taking an error code reports a failed removal through `ec`; a throw from this
    // destructor would end the test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

TEST(ImageCachePolicy, Table) {
  // The rows work in near pairs that differ in one input, so a failure points at one condition.
  // For example, `v=3` is persistent while an empty `v=` or the look-alike `xv=3` is skipped, and
  // a length of exactly 8 MiB is accepted while one byte more is not. The last row has `/files/`
  // only in the query, which must not count as part of the path.
  struct Case {
    const char* key;
    int status;
    const char* type;
    std::size_t length;
    Policy want;
  } cases[] = {
      {"/api/v1/zorls/a/avatar?v=3", 200, "image/png", 10, Policy::persistent},
      {"/api/v1/zorls/a/avatar?size=2&v=3", 200, "image/png", 10, Policy::persistent},
      {"/api/v1/zorls/a/avatar?v=", 200, "image/png", 10, Policy::skip},
      {"/api/v1/zorls/a/avatar?xv=3", 200, "image/png", 10, Policy::skip},
      {"/api/v1/zorls/a/avatar", 200, "image/png", 10, Policy::skip},
      {"/api/v1/zorls/a/avatar?v=3", 404, "image/png", 10, Policy::skip},
      {"/api/v1/zorls/a/avatar?v=3", 200, "text/html", 10, Policy::skip},
      {"/api/v1/zorls/a/avatar?v=3", 200, "", 10, Policy::skip},
      {"/api/v1/zorls/a/files/x.png", 200, "image/png", 10, Policy::short_lived},
      {"/api/v1/zorls/a/workspace/x.png?raw=1", 200, "image/jpeg", 10, Policy::short_lived},
      {"/api/v1/zorls/a/files/x.png", 200, "image/png", 0, Policy::skip},
      {"/api/v1/zorls/a/files/x.png", 200, "image/png", 8u << 20, Policy::short_lived},
      {"/api/v1/zorls/a/files/x.png", 200, "image/png", (8u << 20) + 1, Policy::skip},
      {"/api/v1/other.png", 200, "image/png", 10, Policy::skip},
      {"/api/v1/x?q=/files/", 200, "image/png", 10, Policy::skip},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(imagecache::policy(c.key, c.status, c.type, c.length), c.want) << c.key;
  }
}

TEST(ImageCachePolicy, FileNamesAreUrlSafeBase64WithoutPadding) {
  EXPECT_EQ(imagecache::file_name("a"), "YQ");
  EXPECT_EQ(imagecache::file_name("ab"), "YWI");
  EXPECT_EQ(imagecache::file_name("abc"), "YWJj");
  // These two bytes split into the 6-bit values 62, 63 and 60. Standard Base64 would write the
  // first two as `+` and `/`, and a slash would break a file name.
  EXPECT_EQ(imagecache::file_name("\xfb\xff"), "-_8");
  EXPECT_EQ(imagecache::folder_under("/home/u"),
            fs::path("/home/u/Library/Caches/app.velmora.desktop/images"));
}

TEST(ImageCache, ShortLivedEntriesExpireAtThreeHundredSeconds) {
  auto clock = std::make_shared<rt::ManualClock>();
  ImageCache cache(std::nullopt, clock);
  cache.put("/files/a", "image/png", bytes(4), true);
  // The limit is exclusive: at 299 seconds the entry is still a hit, and at exactly 300 it is
  // already gone.
  clock->advance(std::chrono::seconds(299));
  EXPECT_TRUE(cache.get("/files/a"));
  clock->advance(std::chrono::seconds(1));
  EXPECT_FALSE(cache.get("/files/a"));
  // The expired entry's bytes must leave the total as well, or dead entries would go on using up
  // the budget.
  EXPECT_EQ(cache.memory_total(), 0u);
}

TEST(ImageCache, EvictsOldestInsertionsPastTheBudgetEvenIfRead) {
  auto clock = std::make_shared<rt::ManualClock>();
  ImageCache cache(std::nullopt, clock);
  const std::size_t mib = 1u << 20;
  for (int i = 0; i < 96; ++i) cache.put("k" + std::to_string(i), "image/png", bytes(mib), true);
  EXPECT_EQ(cache.memory_total(), 96 * mib);
  EXPECT_TRUE(cache.get("k0"));  // a read does not protect it
  // This brings the total to 97 MiB and one byte. Dropping k0 leaves 96 MiB and one byte, still
  // too much, so k1 goes too and k2 becomes the oldest.
  cache.put("k96", "image/png", bytes(mib + 1), true);
  EXPECT_FALSE(cache.get("k0"));
  EXPECT_FALSE(cache.get("k1"));
  EXPECT_TRUE(cache.get("k2"));
  EXPECT_LE(cache.memory_total(), imagecache::MEMORY_BUDGET);
  // Storing a key again moves it to the back.
  cache.put("k2", "image/png", bytes(mib), true);
  // The total was 95 MiB and one byte, so one more MiB passes the budget and one entry must go.
  // That is k3, because k2 was just stored again.
  cache.put("k97", "image/png", bytes(mib), true);
  EXPECT_TRUE(cache.get("k2"));
  EXPECT_FALSE(cache.get("k3"));
}

TEST(ImageCache, PersistentEntriesSurviveARestartAndClearRemovesFiles) {
  TempDir dir;
  auto clock = std::make_shared<rt::ManualClock>();
  // Neither level exists yet, so the cache has to create the parents as well.
  auto folder = dir.path / "deep" / "images";
  {
    // The inner scope destroys the first cache and its memory before the folder is inspected and
    // reopened.
    ImageCache cache(folder, clock);
    cache.put("/z/avatar?v=1", "image/png", bytes(3, 9), false);
    cache.put("/files/x", "image/png", bytes(3), true);  // memory only
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  ImageCache cache(folder, clock);
  auto hit = cache.get("/z/avatar?v=1");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->content_type, "image/png");
  EXPECT_EQ(*hit->body, std::vector<std::uint8_t>(3, 9));
  EXPECT_FALSE(cache.get("/files/x"));

  // This name belongs to no key, so `clear` must empty the folder by listing it and not by walking
  // its known entries.
  std::ofstream(folder / "leftover.tmp-write") << "x";
  cache.clear();
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_FALSE(cache.get("/z/avatar?v=1"));
}

TEST(ImageCache, MalformedFilesAreMisses) {
  TempDir dir;
  ImageCache cache(dir.path, std::make_shared<rt::ManualClock>());
  // Plants raw content under the name the cache will look up for `key`, going round `put`. A cache
  // file is the content type, a line feed, then the body.
  auto write = [&](const std::string& key, const std::string& content) {
    std::ofstream(dir.path / imagecache::file_name(key), std::ios::binary) << content;
  };
  write("nolf", "image/png");
  write("badutf8", std::string("image/\xff\xfe\n") + "body");
  write("empty-body", "image/png\n");
  // A write torn before its rename leaves only the temporary sibling, which is never served.
  std::ofstream(dir.path / (imagecache::file_name("torn") + ".tmp-write"), std::ios::binary)
      << "image/png\npartial";
  EXPECT_FALSE(cache.get("torn"));
  EXPECT_FALSE(cache.get("nolf"));
  EXPECT_FALSE(cache.get("badutf8"));
  // An empty body is still well formed, because the line feed ends the type; this one is a hit.
  auto empty = cache.get("empty-body");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->body->empty());
}

TEST(ImageCache, ConcurrentWritesOfOneKeyLeaveOneWholeFile) {
  TempDir dir;
  auto clock = std::make_shared<rt::ManualClock>();
  ImageCache cache(dir.path, clock);
  const std::string key = "/z/avatar?v=2";
  // The versions differ in type, length and fill byte, so a mix of the two, or a short write over
  // a longer one, cannot compare equal to either.
  struct Version {
    std::string type;
    SharedBytes body;
  };
  const Version versions[] = {{"image/png", bytes(2u << 20, 'a')},
                              {"image/gif", bytes(1u << 20, 'b')}};
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    std::atomic<int> ready{0};
    auto writer = [&](const Version& v) {
      // Each thread reports in and spins until both have, so the two puts start as close together
      // as possible. The counter is new in every round.
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      cache.put(key, v.type, v.body, false);
    };
    std::thread first(writer, versions[0]), second(writer, versions[1]);
    // Both joins come before any ASSERT, which returns from the test on failure; destroying a
    // thread that is still joinable would terminate the program.
    first.join();
    second.join();
    // The file read back by a later run is one of the two versions, whole.
    auto hit = ImageCache(dir.path, clock).get(key);
    ASSERT_TRUE(hit);
    const Version& want = hit->content_type == "image/png" ? versions[0] : versions[1];
    ASSERT_EQ(hit->content_type, want.type);
    ASSERT_EQ(*hit->body, *want.body);
    // No temporary sibling stays behind.
    ASSERT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
  }
}

TEST(ImageCacheHostile, AnyKeyNamesOneFileInTheFolderAndTooLongANameStaysInMemory) {
  TempDir dir;
  auto clock = std::make_shared<rt::ManualClock>();
  // The explicit length of 9 keeps the bytes after the NUL, which a plain literal would cut off.
  // The two avatar keys differ only in case and must not share a file.
  const std::string keys[] = {
      "/../../../../etc/passwd", "/a/avatar?v=1&x=/../..", std::string("/nul\0byte", 9),
      "/Z/avatar?v=1",           "/z/avatar?v=1",          "\xff\xfe not text",
  };
  {
    ImageCache cache(dir.path, clock);
    for (const auto& key : keys) cache.put(key, "image/png", bytes(4), false);
    // A name longer than the file system allows is kept in memory only.
    cache.put("/" + std::string(400, 'k'), "image/png", bytes(4), false);
    // The key is 401 bytes, which encodes to 535 characters, above the usual 255-byte limit for a
    // name. The failed write must not lose the entry in memory.
    EXPECT_TRUE(cache.get("/" + std::string(400, 'k')));
  }
  // Each key is one file directly in the folder, named only with URL-safe Base64 letters.
  std::vector<std::string> names;
  // The walk is recursive so that a slash in a key that made a subfolder would be noticed.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path)) {
    ASSERT_TRUE(entry.is_regular_file()) << entry.path();
    EXPECT_EQ(entry.path().parent_path(), dir.path);
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(
        name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos)
        << name;
    names.push_back(name);
  }
  // Equal counts show that no two keys collided and that the overlong key left no file.
  EXPECT_EQ(names.size(), std::size(keys));
  ImageCache later(dir.path, clock);
  for (const auto& key : keys) EXPECT_TRUE(later.get(key)) << key;
  EXPECT_FALSE(later.get("/" + std::string(400, 'k')));
}

TEST(ImageCacheHostile, AFileSwappedUnderTheCacheIsServedOnlyWhenItIsAWholeCacheFile) {
  TempDir dir;
  const fs::path outside = dir.path / "outside";
  const fs::path folder = dir.path / "images";
  fs::create_directories(outside);
  // The content is a valid cache file, so a miss through the link can only come from refusing the
  // link itself.
  std::ofstream(outside / "secret", std::ios::binary) << "image/png\nnot yours";
  // Constructing the cache must create the folder, since the files and links below are placed
  // there before any `put`.
  ImageCache cache(folder, std::make_shared<rt::ManualClock>());
  auto file_of = [&](const std::string& key) { return folder / imagecache::file_name(key); };
  auto write = [&](const std::string& key, const std::string& content) {
    std::ofstream(file_of(key), std::ios::binary) << content;
  };
  // The largest cache file there can be is read; one byte more is a miss.
  const std::string type = "image/png";
  // Type, line feed and body add up to exactly `MAX_FILE`; the next file has one more body byte.
  write("largest", type + "\n" + std::string(imagecache::MAX_FILE - type.size() - 1, 'b'));
  write("larger", type + "\n" + std::string(imagecache::MAX_FILE - type.size(), 'b'));
  // A link, to a file outside or to a device that never ends, a pipe, a folder.
  fs::create_symlink(outside / "secret", file_of("link"));
  fs::create_symlink("/dev/zero", file_of("zeros"));
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
  ASSERT_EQ(::mkfifo(file_of("pipe").c_str(), 0600), 0);
  fs::create_directories(file_of("folder"));

  // The look-ups run on another thread so that the wait below can report one that hangs. The
  // results keep the order of the keys.
  auto looked_up = std::async(std::launch::async, [&] {
    std::vector<bool> hits;
    for (const char* key : {"largest", "larger", "link", "zeros", "pipe", "folder"})
      hits.push_back(cache.get(key).has_value());
    return hits;
  });
  ASSERT_EQ(looked_up.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "a look-up waits on a pipe or a device";
  EXPECT_EQ(looked_up.get(), (std::vector<bool>{true, false, false, false, false, false}));
  EXPECT_EQ(cache.get("largest")->body->size(), imagecache::MAX_FILE - type.size() - 1);

  // Clearing removes the links, never what they point at.
  fs::create_symlink(outside, folder / "to-outside");
  // A recursive delete that followed `to-outside` would take `secret` with it.
  cache.clear();
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_TRUE(fs::exists(outside / "secret"));
  // A put over a name that a folder took leaves it, and the entry is served from memory.
  fs::create_directories(file_of("/taken/avatar?v=1") / "inner");
  // The non-empty folder cannot be replaced by a file, so the disk write fails while the memory
  // copy stays usable.
  cache.put("/taken/avatar?v=1", "image/png", bytes(2), false);
  EXPECT_TRUE(fs::exists(file_of("/taken/avatar?v=1") / "inner"));
  EXPECT_TRUE(cache.get("/taken/avatar?v=1"));
}

TEST(ImageCache, NoFolderMeansMemoryOnly) {
  ImageCache cache(std::nullopt, std::make_shared<rt::ManualClock>());
  // False asks for persistence, but without a folder the entry simply lives in memory, and `clear`
  // must drop it from there.
  cache.put("/z/avatar?v=1", "image/png", bytes(2), false);
  EXPECT_TRUE(cache.get("/z/avatar?v=1"));
  cache.clear();
  EXPECT_FALSE(cache.get("/z/avatar?v=1"));
}

}  // namespace
}  // namespace velmora
