/*
 * Checks what an agent's grants, messages and the device id look like as text and on disk. The
 * format tests need no folder: they pass text to the parsers and compare whole values, so a
 * refused text shows up as an empty value, not as an error. The store tests save through
 * save_grants and save_messages, then look at the folder itself or read back through a Store.
 * Tests that touch the disk each have a TempDir of their own, so they can run in any order.
 */
#include <sys/stat.h>

#include "companion/store.hpp"
#include "companion_harness.hpp"

namespace velmora::companion {
namespace {

using namespace store;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Masks off the file type bits, so the result compares directly with an octal mode such as 0700.
// The struct starts zeroed, so a missing path gives 0 rather than garbage.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(CompanionStoreFormat, GrantsArePrettyInKeyAndByteOrder) {
  Grants g;
  // Given out of order: byte order puts "B" (0x42) before "a" (0x61) and "b" (0x62), so a sort
  // that ignores case would fail the comparison below.
  g.browser_hosts = {"b.example", "a.example", "B.example"};
  g.mcp_tools = {"srv/write"};
  // Empty lists are still written, as [], and the text ends without a line break.
  EXPECT_EQ(grants_text(g),
            "{\n"
            "  \"browser_hosts\": [\n"
            "    \"B.example\",\n"
            "    \"a.example\",\n"
            "    \"b.example\"\n"
            "  ],\n"
            "  \"zorl_ids\": [],\n"
            "  \"mac_dirs\": [],\n"
            "  \"mcp_tools\": [\n"
            "    \"srv/write\"\n"
            "  ],\n"
            "  \"credentials\": []\n"
            "}");
  EXPECT_EQ(parse_grants(grants_text(g)), g);
}

TEST(CompanionStoreFormat, GrantsReadLeniently) {
  Grants some;
  some.browser_hosts = {"a"};
  some.mac_dirs = {"/x"};
  // Lenient only about missing keys, unknown keys and repeated entries. A null list, an entry of
  // another type, a repeated key or text after the object empties the whole result, including the
  // valid "a" beside it.
  struct Case {
    const char* text;
    Grants want;
  } cases[] = {
      {R"({"browser_hosts":["a","a"],"mac_dirs":["/x"]})", some},  // no credentials, repeats
      {R"({"browser_hosts":["a"],"mac_dirs":["/x"],"other":5})", some},
      {R"({"browser_hosts":["a"],"mac_dirs":null})", {}},
      {R"({"browser_hosts":["a",1]})", {}},
      {R"({"browser_hosts":["a"],"browser_hosts":["b"]})", {}},
      {R"({"browser_hosts":["a"]} x)", {}},
      {R"(["a"])", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_grants(c.text), c.want);
  }
}

TEST(CompanionStoreFormat, MessagesAreCompactWithOptionalKeysOnlyWhenPresent) {
  std::vector<Message> list = {{"1-1", "user", "hi \"you\"", 1, std::nullopt, std::nullopt},
                               {"1-2", "step", "ran", 2, "shell_exec", "done"}};
  // The last two keys are left out altogether when empty, not written as null.
  EXPECT_EQ(messages_text(list),
            R"([{"id":"1-1","role":"user","content":"hi \"you\"","createdAt":1},)"
            R"({"id":"1-2","role":"step","content":"ran","createdAt":2,"tool":"shell_exec",)"
            R"("status":"done"}])");
  EXPECT_EQ(parse_messages(messages_text(list)), list);
}

TEST(CompanionStoreFormat, MessagesReadWholeOrNotAtAll) {
  Message plain{"1-1", "user", "x", 5, std::nullopt, std::nullopt};
  // One bad message discards the good ones before it. createdAt must be present, whole and not
  // negative, so -5 and 5.5 both fail. A null tool counts as absent, but a tool of another type is
  // an error.
  struct Case {
    const char* text;
    std::vector<Message> want;
  } cases[] = {
      {R"([{"id":"1-1","role":"user","content":"x","createdAt":5,"tool":null,"extra":1}])",
       {plain}},
      {R"([{"id":"1-1","role":"user","content":"x","createdAt":5},{"id":"2","role":"user","content":"y"}])",
       {}},
      {R"([{"id":"1-1","role":"user","content":"x","createdAt":-5}])", {}},
      {R"([{"id":"1-1","role":"user","content":"x","createdAt":5.5}])", {}},
      {R"([{"id":"1-1","role":"user","content":"x","createdAt":5,"tool":3}])", {}},
      {R"([{"id":"1-1","id":"1-2","role":"user","content":"x","createdAt":5}])", {}},
      {R"([{"id":"1-1","role":"user","content":"x","createdAt":5}, 7])", {}},
      {R"({"id":"1-1"})", {}},
      {"[", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_messages(c.text), c.want);
  }
  // Read without a tool, written back without the key.
  EXPECT_EQ(messages_text(parse_messages(cases[0].text)),
            R"([{"id":"1-1","role":"user","content":"x","createdAt":5}])");
}

TEST(CompanionStore, KeepsTheLast600MessagesAcrossARestart) {
  TempDir dir;
  Store store(dir.path / "zorls" / "a");
  std::vector<Message> list;
  // Ids run from "0" to "600", one message more than is kept, so just the oldest, "0", has to go.
  for (int i = 0; i < 601; ++i) list.push_back({std::to_string(i), "user", "m", 1, {}, {}});
  save_messages(store, list);
  // A second Store on the same path has to read the file, so the first one's memory cannot hide a
  // failed write.
  auto back = Store(dir.path / "zorls" / "a").messages();
  ASSERT_EQ(back.size(), 600u);
  EXPECT_EQ(back.front().id, "1");
  EXPECT_EQ(back.back().id, "600");
}

TEST(CompanionStore, FoldersArePrivateAndFilesWrittenThroughAPrivateSibling) {
  TempDir dir;
  fs::path agent = dir.path / "deep" / "zorls" / "a";
  Store store(agent);
  EXPECT_TRUE(fs::is_directory(agent / "workspace"));
  // The parent folders did not exist either, and those made on the way get the same private mode
  // as the agent's own.
  EXPECT_EQ(mode_of(dir.path / "deep"), 0700u);
  EXPECT_EQ(mode_of(agent), 0700u);
  EXPECT_EQ(mode_of(agent / "workspace"), 0700u);

  // An old temporary file with loose bits does not lend them to the new file.
  write_file(agent / "grants.tmp", "junk");
  ::chmod((agent / "grants.tmp").c_str(), 0666);
  Grants g;
  g.zorl_ids = {"z"};
  save_grants(store, g);
  EXPECT_EQ(mode_of(agent / "grants.json"), 0600u);
  EXPECT_FALSE(fs::exists(agent / "grants.tmp"));
  EXPECT_EQ(store.grants(), g);

  // A folder deleted from outside is made again by the next write.
  fs::remove_all(agent);
  // Deleting the folder from outside does not count as removal: unlike after Store::remove, saves
  // still go through.
  save_grants(store, g);
  EXPECT_EQ(read_file(agent / "grants.json"), grants_text(g));
}

TEST(CompanionStore, ClearConversationAndRemoval) {
  TempDir dir;
  Store store(dir.path / "a");
  store.clear_conversation();  // nothing there yet: silent
  save_messages(store, {{"1", "user", "x", 1, {}, {}}});
  fs::create_directories(dir.path / "a" / "sessions" / "s1");
  store.clear_conversation();
  EXPECT_FALSE(fs::exists(dir.path / "a" / "messages.json"));
  EXPECT_FALSE(fs::exists(dir.path / "a" / "sessions"));
  EXPECT_TRUE(fs::exists(dir.path / "a" / "workspace"));

  // Taken before the removal, so the saves below show that a copy made earlier also learns of it
  // and drops its writes silently.
  Store copy = store;
  store.remove();
  EXPECT_FALSE(fs::exists(dir.path / "a"));
  save_grants(copy, Grants{{"h"}, {}, {}, {}, {}});
  save_messages(copy, {{"1", "user", "x", 1, {}, {}}});
  EXPECT_FALSE(fs::exists(dir.path / "a"));  // nothing re-creates a removed agent
}

TEST(CompanionStore, OlderConversationCopiesNeverReplaceNewerOnes) {
  TempDir dir;
  Store store(dir.path / "a");
  // The last argument decides which save is newer. Save 1 arrives after save 2 and is dropped,
  // although createdAt is 1 in both messages.
  save_messages(store, {{"new", "user", "x", 1, {}, {}}}, 2);
  save_messages(store, {{"old", "user", "x", 1, {}, {}}}, 1);
  EXPECT_EQ(store.messages().at(0).id, "new");
}

TEST(CompanionStore, MemoryOnlyStoreKeepsNothing) {
  Store store;
  EXPECT_FALSE(store.on_disk());
  EXPECT_FALSE(store.workspace());
  save_grants(store, Grants{{"h"}, {}, {}, {}, {}});
  EXPECT_EQ(store.grants(), Grants{});
}

TEST(CompanionStore, DeviceIdIsReadOrMade) {
  TempDir dir;
  std::string made = device_id(dir.path);
  // The shape of a version 4 UUID: 36 characters, the version digit at index 14 and the variant
  // digit, one of 8, 9, a or b, at index 19.
  EXPECT_EQ(made.size(), 36u);
  EXPECT_EQ(made[14], '4');
  EXPECT_NE(std::string("89ab").find(made[19]), std::string::npos);
  EXPECT_EQ(read_file(dir.path / "device.json"), R"({"id":")" + made + R"("})");
  EXPECT_EQ(device_id(dir.path), made);

  // Any text is accepted as an id, even an empty one; an id of another type or an unreadable file
  // is replaced.
  struct Case {
    const char* file;
    const char* want;  // null: a new id
  } cases[] = {
      {R"({"id":"any text"})", "any text"},
      {R"({"id":""})", ""},
      {R"({"id":5})", nullptr},
      {"not json", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(dir.path / "device.json", c.file);
    std::string id = device_id(dir.path);
    if (c.want) {
      EXPECT_EQ(id, c.want);
    } else {
      EXPECT_EQ(id.size(), 36u);
      EXPECT_NE(id, made);
      // The same id on a second call shows that the new one is kept.
      EXPECT_EQ(device_id(dir.path), id);
    }
  }
  // Without a folder the id still has to stay the same for the whole run.
  EXPECT_EQ(device_id(std::nullopt), device_id(std::nullopt));

  // A pipe in its place is not waited on nor replaced: the run has an id of its own.
  fs::remove(dir.path / "device.json");
  ASSERT_EQ(::mkfifo((dir.path / "device.json").c_str(), 0600), 0);
  std::string run_id = device_id(dir.path);
  EXPECT_EQ(run_id.size(), 36u);
  EXPECT_EQ(device_id(dir.path), run_id);
  EXPECT_TRUE(fs::is_fifo(dir.path / "device.json"));
}

}  // namespace
}  // namespace velmora::companion
