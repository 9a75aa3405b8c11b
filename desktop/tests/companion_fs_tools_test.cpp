/*
 * Runs the four file tools (list, read, edit, write) against real folders on disk and compares
 * their JSON results or error codes. The argument tests check how JSON becomes typed arguments,
 * without touching any file. The other tests mostly build a fresh Workspace, whose links and FIFO
 * are the awkward cases, and call the tools through its short helpers, which flatten an outcome to
 * one string. After a change or a refusal, the tests look at the disk directly rather than
 * trusting the tool's answer. Tests share no files, but the file size limit used by one of them is
 * process-wide while it lasts.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "companion/fs_tools.hpp"
#include "companion/tools.hpp"

namespace velmora::companion::tools {
namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp overwrites the six X's in place, so the template has to be an owned, writable
    // string.
    std::string templ = (fs::temp_directory_path() / "velmora-fs-tools-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Replaces a file that already exists. The stream is a temporary, so it is flushed and closed when
// its statement ends and a tool called next sees the whole text.
void put(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives "" just as an empty one does, so comparing with "" would not
// prove that the file exists.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The result as compact JSON, or the code.
std::string shown(const ToolOutcome& outcome) {
  return outcome.result ? json::dump(*outcome.result) : outcome.code;
}

// Reading arguments yields either the typed arguments or a string holding the error code; the
// arguments themselves are reduced to "read", so a case needs only one expected string.
template <typename T>
std::string code_of(const Read<T>& read) {
  return std::holds_alternative<std::string>(read) ? std::get<std::string>(read) : "read";
}

// An agent folder reached through a link ("agent"), so that the workspace has a given form
// and another canonical one, beside a folder outside it. The workspace holds files, folders,
// links that stay inside and links that lead out or to nothing, and a FIFO.
struct Workspace {
  // Must stay the first member: the paths below are initialised from it in declaration order.
  TempDir dir;
  fs::path real = dir.path / "real-agent" / "workspace";
  fs::path ws = dir.path / "agent" / "workspace";  // as the host builds it
  fs::path outside = dir.path / "outside";

  Workspace() {
    fs::create_directories(real);
    fs::create_directory_symlink(dir.path / "real-agent", dir.path / "agent");
    put(real / "a.txt", "alpha");
    put(real / "sub" / "b.txt", "beta");
    put(outside / "secret.txt", "secret");
    // A relative target is resolved from the folder that holds the link, so this one means
    // workspace/sub wherever the temporary folder lies.
    fs::create_symlink("sub", real / "to_sub");
    fs::create_symlink("sub/b.txt", real / "to_b");
    fs::create_symlink("../outside/secret.txt", real / "rel_out");
    fs::create_symlink(outside / "secret.txt", real / "abs_out");
    fs::create_symlink(outside, real / "dir_out");
    fs::create_symlink("missing", real / "dangling");
    fs::create_symlink("gone/deeper", real / "dangling_dir");
    // The two loops point at each other and resolve to nothing. They show that a listing can name
    // a link without following it.
    fs::create_symlink("loop_b", real / "loop_a");
    fs::create_symlink("loop_a", real / "loop_b");
    ::mkfifo((real / "pipe").c_str(), 0600);
  }

  // Goes through the argument reader, unlike the helpers below, which fill the argument structs
  // directly. std::get would throw if the reader returned a code.
  std::string list(Json args = Json::object()) {
    return shown(fs_list(ws, std::get<FsListArgs>(read_fs_list(args))));
  }
  std::string read(std::string path, std::uint64_t offset = 0) {
    return shown(fs_read(ws, {std::move(path), offset}));
  }
  std::string edit(std::string old_text, std::string new_text, std::string path) {
    return shown(fs_edit(ws, {std::move(old_text), std::move(new_text), std::move(path)}));
  }
  // The struct takes the content before the path, the reverse of this helper's parameters. Both
  // are strings, so a mix-up would still compile.
  std::string write(std::string path, std::string content) {
    return shown(fs_write(ws, {std::move(content), std::move(path)}));
  }
};

TEST(FsToolArguments, CodesInTheOrderEachToolChecks) {
  std::string big(WRITE_LIMIT + 1, 'x');
  struct Case {
    const char* tool;
    Json args;
    std::string want;  // "read" when the arguments are read
  } cases[] = {
      {"fs_list", Json::object(), "read"},
      {"fs_list", {{"path", 3}}, "read"},  // not text: the workspace
      {"fs_list", Json::array(), "read"},
      {"fs_read", Json::object(), "missing_path"},
      {"fs_read", {{"path", 7}}, "missing_path"},
      {"fs_read", {{"path", nullptr}}, "missing_path"},
      {"fs_read", Json::array({"a"}), "missing_path"},
      {"fs_read", {{"path", "a"}, {"offset", "9"}}, "read"},
      {"fs_edit", {{"new", "n"}, {"path", "p"}}, "missing_old"},
      {"fs_edit", {{"old", "o"}, {"path", "p"}}, "missing_new"},
      {"fs_edit", {{"old", "o"}, {"new", "n"}, {"path", 1}}, "missing_path"},
      {"fs_edit", {{"old", ""}, {"new", ""}, {"path", ""}}, "read"},
      {"fs_write", {{"path", "p"}}, "missing_content"},
      {"fs_write", {{"content", big}}, "too_large"},  // before the path
      {"fs_write", {{"content", std::string(WRITE_LIMIT, 'x')}}, "missing_path"},
      {"fs_write", {{"content", ""}, {"path", ""}}, "read"},
  };
  for (const auto& c : cases) {
    // Cut to 80 characters because one case carries more than WRITE_LIMIT bytes of content.
    SCOPED_TRACE(std::string(c.tool) + " " + json::dump(c.args).substr(0, 80));
    std::string tool = c.tool;
    std::string got = tool == "fs_list"   ? code_of(read_fs_list(c.args))
                      : tool == "fs_read" ? code_of(read_fs_read(c.args))
                      : tool == "fs_edit" ? code_of(read_fs_edit(c.args))
                                          : code_of(read_fs_write(c.args));
    EXPECT_EQ(got, c.want);
  }
}

TEST(FsToolArguments, OffsetsAreWholeNonNegativeNumbers) {
  struct Case {
    const char* json;
    std::uint64_t want;
  } cases[] = {
      {R"({"path":"a","offset":40000})", 40000},
      {R"({"path":"a","offset":-5})", 0},
      {R"({"path":"a","offset":2.5})", 0},
      {R"({"path":"a","offset":"7"})", 0},
      {R"({"path":"a","offset":18446744073709551615})", 18446744073709551615u},
      {R"({"path":"a"})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Parsed from text so that the numbers arrive as a caller's JSON would bring them. The largest
    // case, 18446744073709551615, is 2^64 - 1, the top of uint64_t, and must come through without
    // wrapping or rounding; negative, fractional and quoted offsets fall back to 0.
    auto read = read_fs_read(*json::parse(c.json).value);
    EXPECT_EQ(std::get<FsReadArgs>(read).offset, c.want);
  }
  EXPECT_EQ(std::get<FsReadArgs>(read_fs_read({{"path", "a"}, {"offset", 12}})).offset, 12u);
}

TEST(FsTools, PathsStayInsideTheWorkspaceThroughEveryKindOfLink) {
  Workspace w;
  const std::string outside = "path_outside_workspace";
  struct Case {
    std::string path;
    std::string want;  // the text read, or a code
  } cases[] = {
      {"a.txt", "alpha"},
      {"  ./sub//b.txt \n", "beta"},
      {"to_b", "beta"},
      {"to_sub/b.txt", "beta"},
      {(w.ws / "sub" / "b.txt").string(), "beta"},          // the given form
      {(fs::canonical(w.real) / "to_b").string(), "beta"},  // the canonical form
      {(w.ws / "sub" / ".." / "a.txt").string(), outside},  // ".." even inside
      {"sub/../a.txt", outside},
      {"..", outside},
      {(w.outside / "secret.txt").string(), outside},
      {(w.dir.path / "agent" / "workspacex" / "a.txt").string(), outside},  // whole components
      {"rel_out", outside},
      {"abs_out", outside},
      {"dir_out/secret.txt", outside},
      {"dangling", outside},
      {"dangling_dir/x.txt", outside},
      {"missing.txt", "not_found"},
      {"a.txt/x", "not_found"},
      {"sub", "not_a_file"},
      {"pipe", "not_a_file"},  // answers at once: nothing opens the FIFO
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = fs_read(w.ws, {c.path, 0});
    EXPECT_EQ(got.result ? (*got.result)["text"].get<std::string>() : got.code, c.want);
  }
  // Every tool refuses what leads out, and nothing outside changes.
  EXPECT_EQ(w.list({{"path", "dir_out"}}), outside);
  // The target does contain "secret" exactly once, so an edit that followed the link would
  // succeed; only the path check can refuse it.
  EXPECT_EQ(w.edit("secret", "x", "abs_out"), outside);
  EXPECT_EQ(w.write("rel_out", "x"), outside);
  // The file does not exist yet, so the refusal has to come from resolving its parent folder.
  EXPECT_EQ(w.write("dir_out/new.txt", "x"), outside);
  EXPECT_EQ(w.write("dangling", "x"), outside);
  EXPECT_EQ(slurp(w.outside / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(w.outside / "new.txt"));
  // The dangling link names a path inside the workspace; a write that followed it would have
  // created this file.
  EXPECT_FALSE(fs::exists(w.real / "missing"));
}

TEST(FsTools, AWorkspaceThatCannotBeOpenedIsUnavailable) {
  TempDir dir;
  // One path names nothing on disk, the other is empty; both must give the same code from all four
  // tools.
  for (const fs::path& ws : {dir.path / "none", fs::path()}) {
    EXPECT_EQ(shown(fs_list(ws, {})), "workspace_unavailable");
    EXPECT_EQ(shown(fs_read(ws, {"a", 0})), "workspace_unavailable");
    EXPECT_EQ(shown(fs_edit(ws, {"a", "b", "a"})), "workspace_unavailable");
    EXPECT_EQ(shown(fs_write(ws, {"x", "a"})), "workspace_unavailable");
  }
}

TEST(FsTools, ReadsAreCutAtTwentyThousandBytesFromTheOffset) {
  Workspace w;
  std::string text;
  // The alphabet repeats every 26 bytes and 20,000 leaves a remainder of 6, so the second read
  // would start at 'g'. A read from a wrong offset therefore shows up in the text.
  for (int i = 0; text.size() < 50'000; ++i) text += static_cast<char>('a' + i % 26);
  put(w.real / "big.txt", text);
  struct Case {
    std::uint64_t offset;
    std::size_t length;
    Json next;
  } cases[] = {
      {0, 20'000, 20'000},  {40'000, 10'000, nullptr}, {30'000, 20'000, nullptr},
      {90'000, 0, nullptr}, {49'999, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    auto got = fs_read(w.ws, {"big.txt", c.offset});
    ASSERT_TRUE(got.result);
    // The offset is clamped because substr throws past the end: 90,000 becomes 50,000, which gives
    // the empty text expected there.
    EXPECT_EQ((*got.result)["text"],
              text.substr(std::min<std::size_t>(c.offset, text.size()), c.length));
    EXPECT_EQ((*got.result)["size"], 50'000);
    // A read that ends exactly at the end of the file, such as 30,000 + 20,000, already reports
    // null, so a caller is not sent back for an empty piece.
    EXPECT_EQ((*got.result)["nextOffset"], c.next);
  }
  // Key order matters here: sorted keys would put "nextOffset" first.
  EXPECT_EQ(fs_read(w.ws, {"big.txt", 0}).result->begin().key(), "text");

  // A NUL byte in the first 4,096 bytes makes the file binary at any offset; later it is text.
  std::string early(10'000, 'x');
  early[4'095] = '\0';
  put(w.real / "early.bin", early);
  std::string late(10'000, 'x');
  late[4'096] = '\0';
  put(w.real / "late.txt", late);
  EXPECT_EQ(w.read("early.bin"), R"({"binary":true,"size":10000})");
  // Offset 5,000 lies past the NUL, so the check must look at the start of the file, not at the
  // piece asked for.
  EXPECT_EQ(w.read("early.bin", 5'000), R"({"binary":true,"size":10000})");
  auto got = fs_read(w.ws, {"late.txt", 0});
  ASSERT_TRUE(got.result);
  EXPECT_EQ((*got.result)["text"].get<std::string>().size(), 10'000u);

  // A read that ends inside a character shows U+FFFD at the end of one read and at the start
  // of the next.
  put(w.real / "cut.txt", std::string(READ_LIMIT - 1, 'x') + "\xC3\xA9z");
  // The file is 19,999 x's, the two bytes C3 A9 of one character, and z: 20,002 bytes. The first
  // read stops after C3 and the second begins at A9, so each holds half a character.
  auto first = fs_read(w.ws, {"cut.txt", 0});
  ASSERT_TRUE(first.result);
  std::string head = (*first.result)["text"];
  // U+FFFD takes three bytes in UTF-8, so the last four bytes are the final x and the replacement.
  EXPECT_EQ(head.substr(head.size() - 4), "x\uFFFD");
  // The next offset counts bytes of the file, not of the returned text, which the replacement has
  // made longer.
  EXPECT_EQ((*first.result)["nextOffset"], READ_LIMIT);
  EXPECT_EQ(w.read("cut.txt", READ_LIMIT),
            "{\"text\":\"\uFFFDz\",\"size\":20002,\"nextOffset\":null}");
}

TEST(FsTools, ListsByNameWithoutTheShellsTemporaryFolder) {
  Workspace w;
  EXPECT_EQ(w.list({{"path", "sub"}}),
            R"({"entries":[{"name":"b.txt","kind":"file","size":4}],"total":1})");
  // Left out of both the names and the total checked below.
  fs::create_directories(w.real / ".tmp");
  put(w.real / "bad\xFFname", "");
  auto whole = fs_list(w.ws, {});
  ASSERT_TRUE(whole.result);
  std::vector<std::string> names;
  for (const auto& e : (*whole.result)["entries"]) names.push_back(e["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "abs_out", "bad\uFFFDname", "dangling",
                                             "dangling_dir", "dir_out", "loop_a", "loop_b", "pipe",
                                             "rel_out", "sub", "to_b", "to_sub"}));
  EXPECT_EQ((*whole.result)["total"], names.size());
  // Gives "" for a name that is not listed, which matches neither kind.
  auto kind = [&](const std::string& name) {
    for (const auto& e : (*whole.result)["entries"]) {
      if (e["name"] == name) return e["kind"].get<std::string>();
    }
    return std::string();
  };
  EXPECT_EQ(kind("sub"), "folder");
  EXPECT_EQ(kind("to_sub"), "file");  // a link is listed as itself
  EXPECT_EQ(kind("pipe"), "file");
  // A link to a folder is followed when it is the path asked for, although it is listed as a
  // "file" among its parent's entries.
  EXPECT_EQ(w.list({{"path", "to_sub"}}), w.list({{"path", "sub"}}));
  EXPECT_EQ(w.list({{"path", "a.txt"}}), "not_found");
  EXPECT_EQ(w.list({{"path", "nothing"}}), "not_found");
  EXPECT_EQ(w.list({{"path", ".."}}), "path_outside_workspace");

  // A big folder: the first 200 names in byte order, and the total of all.
  fs::create_directories(w.real / "many");
  // Created from last to first, so creation order cannot pass for sorting. Adding 1000 keeps the
  // numbers at four digits, so byte order equals number order and the 200th name is f1199.
  for (int i = 249; i >= 0; --i) put(w.real / "many" / ("f" + std::to_string(1000 + i)), "x");
  auto many = fs_list(w.ws, {"many"});
  ASSERT_TRUE(many.result);
  EXPECT_EQ((*many.result)["total"], 250);
  ASSERT_EQ((*many.result)["entries"].size(), 200u);
  EXPECT_EQ((*many.result)["entries"][0]["name"], "f1000");
  EXPECT_EQ((*many.result)["entries"][199]["name"], "f1199");
}

TEST(FsTools, EditReplacesTheOneOccurrenceAndKeepsTheFile) {
  Workspace w;
  put(w.real / "twice.txt", "one two one");
  put(w.real / "empty.txt", "");
  put(w.real / "latin1.txt", "caf\xE9");
  fs::permissions(w.real / "a.txt", fs::perms(0640));
  struct Case {
    std::string old_text, new_text, path, want, content;
  } cases[] = {
      {"lph", "LPH", "a.txt", R"({"edited":true})", "aLPHa"},
      {"one", "1", "twice.txt", "old_text_not_unique", "one two one"},
      {"three", "3", "twice.txt", "old_text_not_found", "one two one"},
      {"", "x", "twice.txt", "old_text_not_unique", "one two one"},
      {"", "filled", "empty.txt", R"({"edited":true})", "filled"},
      {"caf", "x", "latin1.txt", "not_found", "caf\xE9"},  // not UTF-8
      {"eta", "ETA", "to_b", R"({"edited":true})", "bETA"},
  };
  // The cases run in order on the same files, so content carries over. An empty old text counts as
  // ambiguous in a file with text but as a single match in an empty file, which lets an edit fill
  // it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.old_text);
    EXPECT_EQ(w.edit(c.old_text, c.new_text, c.path), c.want);
    EXPECT_EQ(slurp(fs::canonical(w.real / c.path)), c.content);
  }
  EXPECT_EQ(fs::status(w.real / "a.txt").permissions(), fs::perms(0640));
  EXPECT_TRUE(fs::is_symlink(w.real / "to_b"));  // the link stays, its target changed
  EXPECT_EQ(w.edit("a", "b", "sub"), "not_found");
  EXPECT_EQ(w.edit("a", "b", "pipe"), "not_found");  // never opened, so nothing waits
  EXPECT_EQ(w.edit("a", "b", "nothing.txt"), "not_found");
}

// Makes every write beyond `bytes` into a file fail while it lives.
struct FileSizeLimit {
  rlimit old{};
  // Going over the limit raises SIGXFSZ, which would end the process by default; once it is
  // ignored, the write fails with an error instead. The destructor restores the limit but leaves
  // the signal ignored.
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may raise
    // the soft one again without privileges.
    rlimit small = old;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old); }
};

TEST(FsTools, AFailedWriteLeavesTheOldContentWhole) {
  Workspace w;
  std::string old_text = "short " + std::string(40, 'o');
  put(w.real / "keep.txt", old_text);
  {
    // The old file is 46 bytes and fits under 64; the edit would make it 241 bytes and the write
    // 200, so both fail midway. The block ends before the checks, because the limit covers
    // whatever file this process writes.
    FileSizeLimit limit(64);
    EXPECT_EQ(w.edit("short", std::string(200, 'L'), "keep.txt"), "unwritable");
    EXPECT_EQ(w.write("keep.txt", std::string(200, 'W')), "unwritable");
  }
  EXPECT_EQ(slurp(w.real / "keep.txt"), old_text);
  // No half-written temporary file may stay beside the target. A folder named just ".tmp" would
  // not trip this, since a leading dot does not start an extension.
  for (const auto& entry : fs::directory_iterator(w.real)) {
    EXPECT_EQ(entry.path().extension() == ".tmp", false) << entry.path();
  }
}

TEST(FsTools, WriteCreatesFoldersAndReplacesWholeFiles) {
  Workspace w;
  EXPECT_EQ(w.write("a/b/c.txt", "deep"), R"({"written":4})");
  EXPECT_EQ(slurp(w.real / "a" / "b" / "c.txt"), "deep");
  EXPECT_EQ(w.write((w.ws / "a.txt").string(), "new"), R"({"written":3})");
  EXPECT_EQ(slurp(w.real / "a.txt"), "new");
  EXPECT_EQ(w.write("to_sub/made.txt", "via link"), R"({"written":8})");
  EXPECT_EQ(slurp(w.real / "sub" / "made.txt"), "via link");
  // Writing to a link changes the file it points to and keeps the link, as an edit does.
  EXPECT_EQ(w.write("to_b", "target"), R"({"written":6})");
  EXPECT_TRUE(fs::is_symlink(w.real / "to_b"));
  EXPECT_EQ(slurp(w.real / "sub" / "b.txt"), "target");
  EXPECT_EQ(w.write("max.txt", std::string(WRITE_LIMIT, 'm')), R"({"written":200000})");
  EXPECT_EQ(w.write("empty.txt", ""), R"({"written":0})");

  // The FIFO is replaced by the file, never opened for writing (which would wait).
  EXPECT_EQ(w.write("pipe", "plain"), R"({"written":5})");
  EXPECT_TRUE(fs::is_regular_file(w.real / "pipe"));

  // An empty path passes the argument check and means the workspace itself, as do "." and its full
  // path.
  EXPECT_EQ(w.write("", "x"), "is_a_folder");
  EXPECT_EQ(w.write(".", "x"), "is_a_folder");
  EXPECT_EQ(w.write(w.ws.string(), "x"), "is_a_folder");
  EXPECT_EQ(w.write("sub", "x"), "is_a_folder");
  EXPECT_EQ(w.write("to_sub", "x"), "is_a_folder");
  // A file used as a folder is "unwritable" here, while a read of such a path answers "not_found".
  EXPECT_EQ(w.write("a.txt/x.txt", "x"), "unwritable");
  EXPECT_EQ(w.write("sub/../x.txt", "x"), "path_outside_workspace");
}

}  // namespace
}  // namespace velmora::companion::tools
