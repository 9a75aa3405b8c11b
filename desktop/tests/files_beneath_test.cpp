/*
 * Exercises path resolution confined to a root folder, and the opening and replacing of what was
 * resolved, against a real directory tree. Each test builds its own tree in a temporary folder,
 * resolves textual paths through the opened root, and then acts on the handles in the result
 * instead of walking the path again. One test changes the tree between those two steps, so the
 * order of resolving, swapping and opening is the thing it measures.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/beneath.hpp"
#include "files/write.hpp"

namespace velmora::files {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "velmora-beneath-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the mutable buffer of a named
    // string.
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    // The error_code overload reports a failure instead of throwing out of the destructor. Links
    // are removed as links, so nothing they point to is deleted through them.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Parent folders come first because an ofstream creates a file but no folders. The temporary
// stream closes at the end of the statement, so the text can be read back at once.
void put(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Reads through the descriptor and not a path, so the text is that of the opened file even after
// its name was given to something else.
std::string read_all(const Fd& fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd.get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// A root "ws" beside "outside", with files, folders, a FIFO and links of every sort.
struct Fixture {
  // Must stay the first member: ws and outside are built from its path, and root is destroyed
  // before the tree is removed.
  TempDir dir;
  fs::path ws = dir.path / "ws";
  fs::path outside = dir.path / "outside";
  Root root;

  Fixture() {
    put(ws / "a.txt", "a");
    put(ws / "sub" / "b.txt", "b");
    fs::create_directories(ws / "sub" / "deep");
    put(outside / "secret.txt", "secret");
    fs::create_symlink("sub/b.txt", ws / "to_b");
    fs::create_symlink("sub", ws / "to_sub");
    // A relative target counts from the folder that holds the link, so this one means ws/a.txt and
    // stays inside.
    fs::create_symlink("../a.txt", ws / "sub" / "up_a");
    fs::create_symlink("deep/../b.txt", ws / "sub" / "round_b");
    fs::create_symlink(ws / "sub" / "b.txt", ws / "abs_b");
    fs::create_symlink(".", ws / "self");
    fs::create_symlink("../outside/secret.txt", ws / "rel_out");
    fs::create_symlink(outside / "secret.txt", ws / "abs_out");
    fs::create_symlink(outside, ws / "dir_out");
    // The final file lies inside, but the walk leaves the root on the way. That alone has to be
    // enough for a refusal.
    fs::create_symlink("../ws/a.txt", ws / "out_and_back");
    fs::create_symlink("missing", ws / "dangling");
    // The two links name each other, so following them without a bound would never end.
    fs::create_symlink("loop_b", ws / "loop_a");
    fs::create_symlink("loop_a", ws / "loop_b");
    ::mkfifo((ws / "pipe").c_str(), 0600);
    root = open_root(ws).value();
  }
};

// The separator is added only once something has been written, so {"sub", "b.txt"} gives
// "sub/b.txt" and an empty list, the root itself, gives "".
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : "/") + n;
  return out;
}

TEST(Beneath, ResolvesInsideAndRefusesWhatLeadsOut) {
  Fixture f;
  struct Case {
    // A std::string and not a C string, so that one row can carry a NUL: 5 bytes of "a.txt", the
    // NUL and 4 of ".png" make 10. Cut at the NUL, it would name a file that exists.
    std::string path;
    std::optional<std::string> canonical;  // none: the error below
    ErrorKind error = ErrorKind::not_found;
  } cases[] = {
      {"", ""},
      {"/", ""},
      {"a.txt", "a.txt"},
      {"/a.txt/", "a.txt"},
      {"./sub//./b.txt", "sub/b.txt"},
      {"to_b", "sub/b.txt"},          // a relative link inside
      {"to_sub/b.txt", "sub/b.txt"},  // through a link to a folder
      {"sub/up_a", "a.txt"},          // ".." in a target that stays inside
      {"sub/round_b", "sub/b.txt"},
      {"abs_b", "sub/b.txt"},  // an absolute target inside
      {"self/self/a.txt", "a.txt"},
      {"..", std::nullopt, ErrorKind::forbidden_path},
      {"sub/../a.txt", std::nullopt, ErrorKind::forbidden_path},
      {"rel_out", std::nullopt, ErrorKind::forbidden_path},
      {"abs_out", std::nullopt, ErrorKind::forbidden_path},
      {"dir_out/secret.txt", std::nullopt, ErrorKind::forbidden_path},
      {"out_and_back", std::nullopt, ErrorKind::forbidden_path},
      {"missing", std::nullopt, ErrorKind::not_found},
      {"dangling", std::nullopt, ErrorKind::not_found},
      {"loop_a", std::nullopt, ErrorKind::not_found},
      {"a.txt/x", std::nullopt, ErrorKind::not_found},  // a file where a folder is needed
      {std::string("a.txt\0.png", 10), std::nullopt, ErrorKind::not_found},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto found = resolve_beneath(f.root, c.path);
    if (c.canonical) {
      ASSERT_TRUE(found.ok());
      EXPECT_EQ(joined(found->path), *c.canonical);
      EXPECT_FALSE(S_ISLNK(found->stat.st_mode));
      // The standard library works out the expected location, so links in the temporary folder's
      // own path are resolved on this side too.
      EXPECT_EQ(absolute_path(f.root, *found), fs::canonical(f.ws / *c.canonical));
    } else {
      ASSERT_FALSE(found.ok());
      EXPECT_EQ(found.error().kind, c.error);
    }
  }
}

TEST(Beneath, NamesAtTheLimitAndLinksRefusedOnRequest) {
  Fixture f;
  // 255 bytes is the usual longest file name on Linux. One more must read as not found, not as
  // some other failure.
  std::string longest(255, 'n');
  put(f.ws / longest, "long");
  auto found = resolve_beneath(f.root, longest);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(read_all(*open_regular(*found)), "long");
  EXPECT_EQ(resolve_beneath(f.root, longest + "n").error().kind, ErrorKind::not_found);

  BeneathOptions no_links;
  no_links.follow_links = false;
  EXPECT_TRUE(resolve_beneath(f.root, "sub/b.txt", no_links).ok());
  EXPECT_EQ(resolve_beneath(f.root, "to_b", no_links).error().kind, ErrorKind::forbidden_path);

  // With this option a missing name ends the walk without an error. Here to_sub leads to sub,
  // "new" does not exist there, so path is "sub" and rest keeps both names that were left.
  BeneathOptions nearest;
  nearest.stop_at_missing = true;
  auto partial = resolve_beneath(f.root, "to_sub/new/x.txt", nearest);
  ASSERT_TRUE(partial.ok());
  EXPECT_EQ(joined(partial->path), "sub");
  EXPECT_EQ(partial->rest, (std::vector<std::string>{"new", "x.txt"}));
  EXPECT_FALSE(partial->dangling_link);
  // A link to nothing: the missing name is the link's target, not part of the path asked for.
  auto dangling = resolve_beneath(f.root, "dangling", nearest);
  ASSERT_TRUE(dangling.ok());
  EXPECT_TRUE(dangling->dangling_link);
  EXPECT_EQ(dangling->rest, std::vector<std::string>{"missing"});
}

TEST(Beneath, OpensOnlyWhatWasResolvedAndNeverWaitsOnAPipe) {
  Fixture f;
  auto pipe = resolve_beneath(f.root, "pipe");
  ASSERT_TRUE(pipe.ok());
  // Resolving a FIFO succeeds and reports its type; the refusal belongs to the two open functions.
  EXPECT_TRUE(S_ISFIFO(pipe->stat.st_mode));
  EXPECT_EQ(open_regular(*pipe).error().kind, ErrorKind::not_found);  // returns, no writer needed
  EXPECT_EQ(open_folder(*pipe).error().kind, ErrorKind::not_found);

  auto folder = resolve_beneath(f.root, "to_sub");
  ASSERT_TRUE(folder.ok());
  EXPECT_TRUE(open_folder(*folder).ok());
  EXPECT_EQ(open_regular(*folder).error().kind, ErrorKind::not_found);

  // The file is swapped for a link to a secret after it was resolved: opening it fails.
  auto file = resolve_beneath(f.root, "a.txt");
  ASSERT_TRUE(file.ok());
  fs::remove(f.ws / "a.txt");
  fs::create_symlink(f.outside / "secret.txt", f.ws / "a.txt");
  EXPECT_EQ(open_regular(*file).error().kind, ErrorKind::not_found);

  // The folder is moved away and a link to the outside put in its place: what was resolved
  // still names the real folder.
  auto sub = resolve_beneath(f.root, "sub/b.txt");
  ASSERT_TRUE(sub.ok());
  fs::rename(f.ws / "sub", f.ws / "moved");
  fs::create_symlink(f.outside, f.ws / "sub");
  // Gives the outside folder a b.txt as well, so that a second walk by path would read "outside"
  // and be noticed, instead of just failing.
  put(f.outside / "b.txt", "outside");
  EXPECT_EQ(read_all(*open_regular(*sub)), "b");
  // The write goes through the parent's handle, which follows the folder to its new name, so the
  // text has to land in moved/b.txt.
  ASSERT_TRUE(write_replace_at(sub->parent.get(), sub->name, "new b"));
  EXPECT_EQ(slurp(f.ws / "moved" / "b.txt"), "new b");
  EXPECT_EQ(slurp(f.outside / "b.txt"), "outside");
}

TEST(Beneath, WriteReplaceAtReplacesTheEntryAndKeepsItsMode) {
  Fixture f;
  fs::permissions(f.ws / "a.txt", fs::perms(0640));
  // The empty path resolves to the root itself, so item is a handle on the folder whose entries
  // are replaced below.
  auto dir = resolve_beneath(f.root, "");
  ASSERT_TRUE(write_replace_at(dir->item.get(), "a.txt", "new a"));
  EXPECT_EQ(slurp(f.ws / "a.txt"), "new a");
  EXPECT_EQ(fs::status(f.ws / "a.txt").permissions(), fs::perms(0640));

  // A link at the name is replaced by the file, its target left alone.
  ASSERT_TRUE(write_replace_at(dir->item.get(), "abs_out", "in place"));
  EXPECT_FALSE(fs::is_symlink(f.ws / "abs_out"));
  EXPECT_EQ(slurp(f.ws / "abs_out"), "in place");
  EXPECT_EQ(slurp(f.outside / "secret.txt"), "secret");

  EXPECT_EQ(write_replace_at(dir->item.get(), "sub/b.txt", "x").error().kind,
            ErrorKind::invalid_request);
  for (auto& entry : fs::directory_iterator(f.ws)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();  // no temporary file left
  }
}

}  // namespace
}  // namespace velmora::files
