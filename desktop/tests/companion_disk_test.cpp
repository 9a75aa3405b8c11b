/*
 * Exercises the disk view of a companion's workspace against real files: listing, reading,
 * fetching raw bytes, writing under a hash guard, and handing paths to a fake opener. A test
 * builds its own Disk fixture, plants files, links or pipes in the workspace or beside it, and
 * then calls the disk functions with paths relative to the workspace top. The fixture's helpers
 * fold a result into one string, JSON on success and the error's code on failure, so a single
 * comparison settles both which outcome came and what it held. Tests that need a field or the
 * error's kind call the disk functions directly.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "companion/disk.hpp"
#include "companion_harness.hpp"
#include "shell/fake/opener.hpp"

namespace velmora::companion {
namespace {

using testing::Host;
using testing::read_file;
using testing::write_file;

// A bound agent "z1" whose workspace holds a small tree, with a folder outside beside it.
struct Disk {
  // Declared first, so it is built before the paths taken from it and destroyed after them.
  Host h;
  std::string id = "z1";
  fs::path ws;
  fs::path outside;
  shell::fake::FakeOpener opener;

  Disk() {
    // Binding comes before disk_root, whose result is dereferenced on the next line without a
    // check.
    h.bind(id);
    ws = *h.host->disk_root(id);
    outside = h.dir.path / "outside";
    // The known content lets a write through an outward link be checked for leaving this file as
    // it was.
    write_file(outside / "secret.txt", "secret");
  }
  const Companion& host() const { return *h.host; }

  std::string listing(std::string_view path) {
    auto listed = disk::list(host(), id, path);
    return listed ? json::dump(Json(*listed)) : std::string(listed.error().code());
  }
  std::string read(std::string_view path) {
    auto got = disk::read(host(), id, path);
    return got ? json::dump(Json(*got)) : std::string(got.error().code());
  }
  // With base left at nullopt no hash is compared and the write overwrites whatever is there.
  std::string write(std::string_view path, std::string_view text,
                    std::optional<std::string> base = std::nullopt) {
    auto done = disk::write(host(), id, path, text, base);
    return done ? json::dump(Json(*done)) : std::string(done.error().code());
  }
};

// Sets access and modification time alike. AT_SYMLINK_NOFOLLOW stamps a link itself; without it
// the time would land on the link's target and the link would keep its creation time.
void set_mtime(const fs::path& path, time_t seconds, long nanos) {
  timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The fixture binds just "z1". The empty path, which names the workspace top for a bound agent,
// gets no special treatment here: the missing agent decides the answer.
TEST(DiskView, AnAgentThatIsNotBoundIsNotFound) {
  Disk d;
  shell::fake::FakeOpener opener;
  EXPECT_EQ(disk::list(d.host(), "nobody", "").error().kind, ErrorKind::not_found);
  EXPECT_EQ(disk::read(d.host(), "nobody", "a").error().kind, ErrorKind::not_found);
  EXPECT_EQ(disk::bytes(d.host(), "nobody", "a").error().kind, ErrorKind::not_found);
  EXPECT_EQ(disk::write(d.host(), "nobody", "a", "x", std::nullopt).error().kind,
            ErrorKind::not_found);
  EXPECT_EQ(disk::open(d.host(), opener, "nobody", "").error().kind, ErrorKind::not_found);
  EXPECT_EQ(disk::reveal(d.host(), opener, "nobody", "").error().kind, ErrorKind::not_found);
}

// Expected order: the folder "a" leads although the file "A" has the same lower-case name, then
// "A" and "b". "back\slash" precedes the bad-byte name because 'c' sorts before 'd' at the third
// letter, and the accented name comes last because its first UTF-8 byte, 0xC3, is above the ASCII
// letters.
TEST(DiskView, ListsFoldersFirstThenByLowerCaseNameWithEachKind) {
  Disk d;
  write_file(d.ws / "b", "bb");
  write_file(d.ws / "A", "a");
  // The file "A" and the folder "a" can stand side by side only on a case-sensitive file system.
  fs::create_directories(d.ws / "a");
  // Absent from the expected listing below: this name is left out.
  write_file(d.ws / ".DS_Store", "x");
  // The link points at "b", a 2-byte file, yet is expected as kind "other" with size 0, so the
  // listing describes the link and does not follow it.
  fs::create_symlink("b", d.ws / "c-link");
  ::mkfifo((d.ws / "d-pipe").c_str(), 0600);
  write_file(d.ws / "\xC3\x89t\xC3\xA9", "");  // "Été" sorts as "été", after "d-pipe"
  write_file(d.ws / "bad\xFFname", "");        // not UTF-8
  write_file(d.ws / "back\\slash", "");
  // Stamped once the tree is complete, since creating or writing an entry would reset its time.
  for (auto& entry : fs::directory_iterator(d.ws)) set_mtime(entry.path(), 1700000000, 123456789);

  // Builds one expected entry. Name and path go in unescaped, so the caller passes text already in
  // JSON form. modifiedAt is in milliseconds: 1700000000 s and 123456789 ns give 1700000000123.
  auto entry = [](std::string name, std::string path, std::string kind, int size) {
    return R"({"name":")" + name + R"(","path":")" + path + R"(","kind":")" + kind +
           R"(","size":)" + std::to_string(size) + R"(,"modifiedAt":1700000000123})";
  };
  // The backslash stays in the name but turns into a slash in the path, and the byte 0xFF becomes
  // U+FFFD in both.
  EXPECT_EQ(d.listing(""), R"({"path":"","entries":[)" + entry("a", "a", "folder", 0) + "," +
                               entry("A", "A", "file", 1) + "," + entry("b", "b", "file", 2) + "," +
                               entry(R"(back\\slash)", "back/slash", "file", 0) + "," +
                               entry("bad\uFFFDname", "bad\uFFFDname", "file", 0) + "," +
                               entry("c-link", "c-link", "other", 0) + "," +
                               entry("d-pipe", "d-pipe", "other", 0) + "," +
                               entry("\u00C9t\u00E9", "\u00C9t\u00E9", "file", 0) +
                               R"(],"truncated":false})");
}

TEST(DiskView, ListingPathsAndRefusals) {
  Disk d;
  write_file(d.ws / "notes" / "deep" / "x.txt", "x");
  fs::create_symlink("notes/deep", d.ws / "to-deep");
  fs::create_symlink(d.outside, d.ws / "out");
  write_file(d.ws / "file.txt", "f");

  // Slashes at either end are dropped, so the answer carries "notes/deep" and the entries' paths
  // build on that form.
  auto deep = disk::list(d.host(), d.id, "/notes/deep/");
  ASSERT_TRUE(deep.ok());
  EXPECT_EQ(deep->path, "notes/deep");
  ASSERT_EQ(deep->entries.size(), 1u);
  EXPECT_EQ(deep->entries[0].path, "notes/deep/x.txt");
  // Through a link inside: the folder's own path.
  EXPECT_EQ(d.listing("to-deep"), d.listing("notes/deep"));

  EXPECT_EQ(d.listing("out"), "forbidden_path");
  // Refused for containing "..", even though the path would resolve to a folder inside the
  // workspace.
  EXPECT_EQ(d.listing("notes/../notes"), "forbidden_path");
  EXPECT_EQ(d.listing("file.txt"), "not_found");
  EXPECT_EQ(d.listing("missing"), "not_found");

  // The workspace folder deleted: its top lists empty, anything else is not found.
  fs::remove_all(d.ws);
  EXPECT_EQ(d.listing(""), R"({"path":"","entries":[],"truncated":false})");
  EXPECT_EQ(d.listing("/"), R"({"path":"","entries":[],"truncated":false})");
  EXPECT_EQ(d.listing("notes"), "not_found");
}

// "full" holds 2001 names on disk, but .DS_Store does not count towards the limit, so 2000 are
// listed and nothing is reported as cut. "over" holds 2001 that count, so one is dropped and
// truncated is set.
TEST(DiskView, ListsAtMost2000EntriesCutBeforeTheSort) {
  Disk d;
  fs::create_directories(d.ws / "full");
  fs::create_directories(d.ws / "over");
  write_file(d.ws / "full" / ".DS_Store", "");
  for (int i = 0; i < 2000; ++i) {
    write_file(d.ws / "full" / std::to_string(i), "");
    write_file(d.ws / "over" / std::to_string(i), "");
  }
  write_file(d.ws / "over" / "extra", "");

  auto full = disk::list(d.host(), d.id, "full");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->entries.size(), 2000u);
  EXPECT_FALSE(full->truncated);

  auto over = disk::list(d.host(), d.id, "over");
  ASSERT_TRUE(over.ok());
  EXPECT_EQ(over->entries.size(), 2000u);
  EXPECT_TRUE(over->truncated);
  // The one left out is the last the folder yielded; the ones listed are sorted.
  std::vector<std::string> yielded;
  // Relies on a second walk of the unchanged folder yielding the same order as the walk behind the
  // listing, so nothing may be added to "over" in between.
  for (auto& entry : fs::directory_iterator(d.ws / "over")) {
    yielded.push_back(entry.path().filename().string());
  }
  std::set<std::string> listed;
  for (auto& entry : over->entries) listed.insert(entry.name);
  EXPECT_FALSE(listed.count(yielded.back()));
  // Plain comparison matches the lower-case order here because the names are digits or the
  // lower-case "extra".
  EXPECT_TRUE(std::is_sorted(over->entries.begin(), over->entries.end(),
                             [](auto& a, auto& b) { return a.name < b.name; }));
}

TEST(DiskView, ReadsTextUpTo2MiBAndSaysWhyNotOtherwise) {
  Disk d;
  std::string at_limit(disk::TEXT_LIMIT, 'x');
  write_file(d.ws / "notes" / "a.txt", "hello");
  write_file(d.ws / "limit.txt", at_limit);
  write_file(d.ws / "over.txt", at_limit + "x");
  // The length is given explicitly, as a string built from the bare literal would end at the NUL
  // and hold just "a".
  write_file(d.ws / "nul.txt", std::string("a\0b", 3));
  // 0xE9 with no continuation bytes after it is not valid UTF-8, so the file counts as binary.
  write_file(d.ws / "latin1.txt", "caf\xE9");
  ::mkfifo((d.ws / "pipe").c_str(), 0600);
  fs::create_symlink(d.outside / "secret.txt", d.ws / "out.txt");
  fs::create_symlink("notes/a.txt", d.ws / "in.txt");

  EXPECT_EQ(d.read("/notes/a.txt/"),
            R"({"path":"notes/a.txt","editable":true,"text":"hello","sha256":")" +
                disk::sha256_hex("hello") + R"(","size":5})");
  // A file read through a link keeps the path it was asked by, unlike a folder listed through a
  // link, which answers with its own path.
  EXPECT_EQ(d.read("in.txt"), R"({"path":"in.txt","editable":true,"text":"hello","sha256":")" +
                                  disk::sha256_hex("hello") + R"(","size":5})");
  auto limit = disk::read(d.host(), d.id, "limit.txt");
  ASSERT_TRUE(limit.ok());
  EXPECT_TRUE(limit->editable);
  EXPECT_EQ(limit->size, disk::TEXT_LIMIT);
  EXPECT_EQ(limit->text.size(), disk::TEXT_LIMIT);
  // 2 MiB is 2097152 bytes, so this file is one byte over. The answer is still a success, with a
  // reason in place of the text, and unlike the binary answer it carries no hash.
  EXPECT_EQ(d.read("over.txt"),
            R"({"path":"over.txt","editable":false,"reason":"too_large","size":2097153})");
  EXPECT_EQ(d.read("nul.txt"),
            R"({"path":"nul.txt","editable":false,"reason":"binary","size":3,"sha256":")" +
                disk::sha256_hex(std::string("a\0b", 3)) + R"("})");
  EXPECT_EQ(Json(*disk::read(d.host(), d.id, "latin1.txt"))["reason"], "binary");

  EXPECT_EQ(d.read("notes"), "not_found");
  EXPECT_EQ(d.read("pipe"), "not_found");  // answered at once: a pipe is never opened
  EXPECT_EQ(d.read("missing.txt"), "not_found");
  EXPECT_EQ(d.read("out.txt"), "forbidden_path");
  EXPECT_EQ(d.read("notes/../notes/a.txt"), "forbidden_path");
  // The published SHA-256 test value for "abc". It pins sha256_hex to a fixed result, without
  // which the expectations built with that same function would prove only that it agrees with
  // itself.
  EXPECT_EQ(disk::sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(DiskView, BytesUpTo25MiB) {
  Disk d;
  write_file(d.ws / "img.bin", std::string("\x89PNG\0\xFF", 6));
  auto got = disk::bytes(d.host(), d.id, "img.bin");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::string(got->bytes.begin(), got->bytes.end()), std::string("\x89PNG\0\xFF", 6));

  for (auto [name, size] :
       {std::pair{"limit.bin", disk::BYTES_LIMIT}, std::pair{"over.bin", disk::BYTES_LIMIT + 1}}) {
    write_file(d.ws / name, "");
    fs::resize_file(d.ws / name, size);  // sparse: cheap to make
  }
  auto limit = disk::bytes(d.host(), d.id, "limit.bin");
  ASSERT_TRUE(limit.ok());
  EXPECT_EQ(limit->bytes.size(), disk::BYTES_LIMIT);
  // One byte over the limit is an error here, whereas read reports an oversized file as a
  // successful answer that is not editable.
  EXPECT_EQ(disk::bytes(d.host(), d.id, "over.bin").error().kind, ErrorKind::invalid_request);
  // The empty path names the workspace folder, which is not a file.
  EXPECT_EQ(disk::bytes(d.host(), d.id, "").error().kind, ErrorKind::not_found);
}

TEST(DiskView, WritesGuardedByTheHashOfWhatThePageRead) {
  Disk d;
  write_file(d.ws / "a.txt", "one");
  fs::permissions(d.ws / "a.txt", fs::perms(0640));
  std::string base = disk::sha256_hex("one");
  std::string upper = base;
  // The same hash in upper case must count as a mismatch: the guard compares the text exactly.
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);

  EXPECT_EQ(d.write("a.txt", "two", disk::sha256_hex("stale")), "file_changed");
  EXPECT_EQ(d.write("a.txt", "two", upper), "file_changed");
  // Neither refused write may have touched the file.
  EXPECT_EQ(*read_file(d.ws / "a.txt"), "one");
  EXPECT_EQ(d.write("/a.txt/", "two", base),
            R"({"path":"a.txt","sha256":")" + disk::sha256_hex("two") + R"(","size":3})");
  EXPECT_EQ(*read_file(d.ws / "a.txt"), "two");
  // The mode set before the write must survive it, also if the content arrives by way of a new
  // file.
  EXPECT_EQ(fs::status(d.ws / "a.txt").permissions(), fs::perms(0640));
  // Without a hash it always overwrites.
  EXPECT_EQ(d.write("a.txt", "three"),
            R"({"path":"a.txt","sha256":")" + disk::sha256_hex("three") + R"(","size":5})");
  EXPECT_EQ(*read_file(d.ws / "a.txt"), "three");

  EXPECT_EQ(d.write("a.txt", std::string(disk::TEXT_LIMIT + 1, 'x')), "invalid_request");
  // A first character of '{' tells success from an error code without spelling out the hash of 2
  // MiB of text.
  EXPECT_EQ(d.write("a.txt", std::string(disk::TEXT_LIMIT, 'x')).front(), '{');
  EXPECT_EQ(read_file(d.ws / "a.txt")->size(), disk::TEXT_LIMIT);
  // Neither the accepted nor the refused writes above may leave a temporary file in the folder,
  // where the agent and the listing would see it.
  for (auto& entry : fs::directory_iterator(d.ws)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

// A write replaces the content of a regular file that is already there; it does not create one,
// and folders and pipes answer not_found like a missing name.
TEST(DiskView, WritesOnlyExistingFilesInside) {
  Disk d;
  write_file(d.ws / "notes" / "a.txt", "a");
  fs::create_symlink("notes/a.txt", d.ws / "in.txt");
  fs::create_symlink(d.outside / "secret.txt", d.ws / "out.txt");
  ::mkfifo((d.ws / "pipe").c_str(), 0600);

  EXPECT_EQ(d.write("new.txt", "x"), "not_found");
  EXPECT_FALSE(fs::exists(d.ws / "new.txt"));
  EXPECT_EQ(d.write("notes", "x"), "not_found");
  EXPECT_EQ(d.write("pipe", "x"), "not_found");
  EXPECT_EQ(d.write("out.txt", "x"), "forbidden_path");
  EXPECT_EQ(*read_file(d.outside / "secret.txt"), "secret");
  EXPECT_EQ(d.write("notes/../notes/a.txt", "x"), "forbidden_path");

  // A name at the longest the file system allows.
  std::string longest(255, 'n');
  // With 255 bytes taken, a temporary file named by adding a suffix to this name could not be
  // created, so the write has to succeed without one.
  write_file(d.ws / longest, "old");
  EXPECT_EQ((*json::parse(d.write(longest, "new")).value)["size"], 3);
  EXPECT_EQ(*read_file(d.ws / longest), "new");
  // At 256 bytes the file system rejects the name itself, and that too is reported as not_found.
  EXPECT_EQ(d.read(longest + "n"), "not_found");

  // Through a link inside: the file it names is replaced, the link stays.
  EXPECT_EQ((*json::parse(d.write("in.txt", "via link")).value)["path"], "in.txt");
  EXPECT_EQ(*read_file(d.ws / "notes" / "a.txt"), "via link");
  EXPECT_TRUE(fs::is_symlink(d.ws / "in.txt"));
}

TEST(DiskView, OpensAndRevealsTheResolvedPathAsOneArgument) {
  Disk d;
  // Spaces, quotes and shell syntax in one name: it must reach the opener unsplit and unexpanded.
  std::string odd = "a b;$(rm -rf ~)'\".txt";
  write_file(d.ws / "notes" / odd, "x");
  fs::create_symlink("notes", d.ws / "to-notes");
  fs::create_symlink(d.outside, d.ws / "out");
  // The expected paths start from the canonical workspace, because the opener is given resolved
  // paths and the temporary folder may itself lie behind a link.
  fs::path real = fs::canonical(d.ws);

  ASSERT_TRUE(disk::open(d.host(), d.opener, d.id, "to-notes/" + odd).ok());
  ASSERT_TRUE(disk::open(d.host(), d.opener, d.id, "").ok());
  ASSERT_TRUE(disk::reveal(d.host(), d.opener, d.id, "/notes/").ok());
  // "to-notes/" has become "notes/", and the empty path has become the workspace folder itself.
  EXPECT_EQ(d.opener.paths(),
            (std::vector<std::string>{(real / "notes" / odd).string(), real.string()}));
  EXPECT_EQ(d.opener.reveals(), (std::vector<std::string>{(real / "notes").string()}));

  EXPECT_EQ(disk::open(d.host(), d.opener, d.id, "out").error().kind, ErrorKind::forbidden_path);
  EXPECT_EQ(disk::reveal(d.host(), d.opener, d.id, "..").error().kind, ErrorKind::forbidden_path);
  EXPECT_EQ(disk::open(d.host(), d.opener, d.id, "missing").error().kind, ErrorKind::not_found);
  // Still the two paths from before, so the refused open calls never got as far as the opener.
  EXPECT_EQ(d.opener.paths().size(), 2u);

  // From here the opener reports failure, which must surface as an error rather than be taken for
  // success.
  d.opener.fail(true);
  EXPECT_EQ(disk::open(d.host(), d.opener, d.id, "notes").error().kind,
            ErrorKind::service_unavailable);
  EXPECT_EQ(disk::reveal(d.host(), d.opener, d.id, "notes").error().kind,
            ErrorKind::service_unavailable);
}

}  // namespace
}  // namespace velmora::companion
