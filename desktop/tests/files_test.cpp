/*
 * Tests the way from an encoded file name through a save dialog to a file on disk, and the reading
 * and replacing of stored files. The lower tests call the name, read and write functions directly
 * on temporary folders, while the save tests mostly send a raw body and a header through the
 * command and wait for its answer. The dialogs and the opener are fakes that record their calls,
 * so a test can show that a step did not happen as well as that it did. Trouble on disk is
 * provoked with a file size limit, FIFOs and links.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "files/read.hpp"
#include "files/save.hpp"
#include "files/write.hpp"
#include "shell/fake/dialog.hpp"
#include "support/app_harness.hpp"

namespace velmora::files {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "velmora-files-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Counts hidden entries too, so a temporary file left behind raises the number.
  std::size_t entries() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(path), fs::directory_iterator()));
  }
};

// While it lives, files cannot grow beyond `bytes`: writes fail part-way with EFBIG.
struct FileSizeLimit {
  rlimit old{};
  // The limit holds for the whole process, so keep the scope tight around the one call that should
  // fail.
  explicit FileSizeLimit(rlim_t bytes) {
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. The hard one stays as it was, so an unprivileged process can
    // still raise the soft limit again in the destructor.
    rlimit lim = old;
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old); }
};

TEST(Files, SuggestedNameTable) {
  std::string emoji;
  for (int i = 0; i < 121; ++i) emoji += "\xF0\x9F\x98\x80";
  // 121 characters of four bytes make 484 bytes, and the first 480 are 120 characters. The limit
  // on names therefore counts characters, not bytes.
  const std::string emoji120 = emoji.substr(0, 480);
  struct Case {
    std::string header;
    std::string name;
  };
  // The rows fix an order of steps. A raw "&" ends the name before decoding, so "a&b.txt" gives
  // "a" while "a%26b.txt" keeps its "&". Folders are cut off after decoding, so encoded slashes
  // and backslashes count as separators. Trimming comes before the cut to 120: 119 letters, two
  // spaces and an x are 122 characters, and the cut leaves one space at the end. A name with
  // nothing left becomes "download".
  const std::vector<Case> cases = {
      {"", "download"},
      {"report%20Q1.pdf", "report Q1.pdf"},
      {"a+b.txt", "a+b.txt"},
      {"..%2F..%2Fetc%2Fpasswd", "passwd"},
      {"C%3A%5CUsers%5Cme%5Cnotes.txt", "notes.txt"},
      {"%2Fdocs%2F", "download"},
      {"...", "download"},
      {"%2E%2E", "download"},
      {".env", "env"},
      {"%20%20report.pdf%09", "report.pdf"},
      {"a&b.txt", "a"},
      {"a%26b.txt", "a&b.txt"},
      {"%ZZ.txt", "%ZZ.txt"},
      {"a=b.txt", "a=b.txt"},
      {"&x.txt", "download"},
      {"na%00me%1F%7F%C2%9F.txt", "name.txt"},
      {"%FF.txt", "\xEF\xBF\xBD.txt"},
      {"%E3%80%80.%20x", "x"},
      {"%C3%A9t%C3%A9.txt", "\xC3\xA9t\xC3\xA9.txt"},
      {std::string(200, 'n'), std::string(120, 'n')},
      {emoji, emoji120},
      {std::string(119, 'n') + "%20%20x", std::string(119, 'n') + " "},
  };
  for (const auto& c : cases) EXPECT_EQ(suggested_name(c.header), c.name) << c.header;
}

TEST(Files, WriteReplaceKeepsTheOldFileWhenTheWriteFails) {
  TempDir dir;
  const fs::path file = dir.path / "notes.txt";
  ASSERT_TRUE(write_replace(file, "old content"));
  ::chmod(file.c_str(), 0640);
  // The second write replaces an existing file and has to carry over its mode 0640, not the
  // default of a new file.
  ASSERT_TRUE(write_replace(file, "new content"));
  EXPECT_EQ(read_file(file), "new content");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  {
    // The new text has 22 bytes and fails after 4. The old one has 11 and must survive whole,
    // which it could not if the file were written in place.
    FileSizeLimit limit(4);
    EXPECT_FALSE(write_replace(file, "longer than four bytes"));
  }
  EXPECT_EQ(read_file(file), "new content");
  EXPECT_EQ(dir.entries(), 1u);  // the temporary sibling is gone

  // A link is followed: the file it names is replaced and the link stays.
  const fs::path link = dir.path / "link.txt";
  fs::create_symlink(file, link);
  ASSERT_TRUE(write_replace(link, "through the link"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(file), "through the link");

  // A missing parent folder is a failure; it is not created on the way.
  EXPECT_FALSE(write_replace(dir.path / "missing" / "x.txt", "x"));
}

// Two writers that share one fixed temporary name (two stores of one folder, two instances)
// used to write into one file at once, and the rename put the mix of both in place.
TEST(Files, WritersOfOneFixedTemporaryTakeTurns) {
  TempDir dir;
  const fs::path file = dir.path / "messages.json";
  const fs::path temporary = dir.path / "messages.tmp";
  // Each version describes itself: the letter gives the writer and k % 10, the length gives k %
  // 50. For writer 1 and k = 23 that is 40,000 + 997 * 23 = 62,931 bytes of "n".
  auto version = [](int writer, int k) {
    return std::string(40'000 + 997 * (k % 50), static_cast<char>('a' + writer * 10 + k % 10));
  };
  // Accepts a text only if it is one letter throughout and its length fits that letter. For 62,931
  // bytes of "n", 22,931 / 997 is 23 with no remainder, and 23 % 10 is the 3 that "n" stands for.
  // A mix of two versions fails the first test, a cut one the second.
  auto whole = [&](const std::string& text) {
    // An unreadable file also gives an empty text, so a moment without the file counts as torn.
    if (text.empty()) return false;
    for (int writer : {0, 1}) {
      for (int k = 0; k < 10; ++k) {
        if (text.front() != version(writer, k).front()) continue;
        if (text.find_first_not_of(text.front()) != std::string::npos) return false;
        return (text.size() - 40'000) % 997 == 0 &&
               (text.size() - 40'000) / 997 % 10 == static_cast<std::size_t>(k % 10);
      }
    }
    return false;
  };
  // Puts a whole version in place before the writers start, so the reading loop finds a file from
  // its first round.
  ASSERT_TRUE(write_replace(file, {version(0, 0)}, WriteOptions{temporary, 0600, false}));
  auto writer = [&](int w) {
    int failures = 0;
    for (int k = 1; k <= 150; ++k) {
      if (!write_replace(file, {version(w, k)}, WriteOptions{temporary, 0600, false})) ++failures;
    }
    return failures;
  };
  // The async policy is needed for the polling below: a deferred future never reports ready, and
  // the loop would not end.
  auto first = std::async(std::launch::async, writer, 0);
  auto second = std::async(std::launch::async, writer, 1);
  int torn = 0;
  // A wait of zero seconds only polls, so this thread keeps reading the file for as long as either
  // writer is at work.
  while (first.wait_for(std::chrono::seconds(0)) != std::future_status::ready ||
         second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (!whole(read_file(file))) ++torn;
  }
  EXPECT_EQ(first.get() + second.get(), 0);
  EXPECT_EQ(torn, 0);
  EXPECT_TRUE(whole(read_file(file)));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Only a regular file within its limit is read; a link is followed only to one. Nothing
// else is opened, so a pipe with no writer or an endless device never holds the reader up.
TEST(Files, StoredFilesAreReadOnlyWhenTheyAreRegularFilesWithinTheLimit) {
  TempDir dir;
  const fs::path file = dir.path / "file", fifo = dir.path / "fifo", big = dir.path / "big";
  std::ofstream(file) << "{\"a\":1}";
  // One byte above the limit of 64 used in the table. The later read with a limit of 65 shows that
  // the limit itself is still allowed.
  std::ofstream(big) << std::string(65, 'x');
  // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang the
  // test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(file, dir.path / "to-file");
  fs::create_symlink(fifo, dir.path / "to-fifo");
  fs::create_symlink("/dev/zero", dir.path / "to-zero");
  fs::create_symlink(dir.path / "nowhere", dir.path / "dangling");
  fs::create_directory(dir.path / "folder");
  using State = Stored::State;
  struct Case {
    const char* name;
    State state;
    std::string bytes;
  } cases[] = {
      {"file", State::read, "{\"a\":1}"}, {"to-file", State::read, "{\"a\":1}"},
      {"missing", State::missing, ""},    {"dangling", State::missing, ""},
      {"fifo", State::refused, ""},       {"to-fifo", State::refused, ""},
      {"to-zero", State::refused, ""},    {"folder", State::refused, ""},
      {"big", State::refused, ""},
  };
  for (const auto& c : cases) {
    auto stored = read_stored(dir.path / c.name, 64, "files");
    EXPECT_EQ(stored.state, c.state) << c.name;
    EXPECT_EQ(stored.bytes, c.bytes) << c.name;
  }
  EXPECT_EQ(read_stored(big, 65, "files").bytes, std::string(65, 'x'));
  // Read on the blocking pool for a caller on the main thread: the same answers.
  EXPECT_EQ(read_stored_waiting(dir.path / "to-file", 64, "files").bytes, "{\"a\":1}");
  EXPECT_EQ(read_stored_waiting(fifo, 64, "files").state, State::refused);

  // What is not a regular file is not replaced either, through a link or not.
  for (const char* name : {"fifo", "to-fifo", "folder"}) {
    EXPECT_FALSE(write_replace(dir.path / name, "new")) << name;
  }
  // A rename over the FIFO would have left a regular file under its name, so the type is checked
  // and not only the result.
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_symlink(dir.path / "to-fifo"));
  EXPECT_TRUE(write_replace(dir.path / "to-file", "new"));
  EXPECT_EQ(read_file(file), "new");
}

// Puts fake dialogs into the app and registers the commands. A test first fixes the dialog's
// answer with choose(), then sends the command with save().
struct SaveHarness : testing::AppHarness {
  std::shared_ptr<shell::fake::FakeDialogs> dialogs = std::make_shared<shell::fake::FakeDialogs>();
  TempDir dir;
  SaveHarness() {
    app.manage<shell::Dialogs>(dialogs);
    register_commands(*commands);
  }
  // Builds one of three answers: an empty outer optional for a cancelled dialog, a chosen file
  // without a local path, or one with it. The last two differ only in path, since the location is
  // the same fixed text.
  void choose(std::optional<std::string> path, bool cancel = false) {
    dialogs->answer_with(
        [path, cancel](const shell::SaveDialogOptions&) -> shell::SaveDialogResult {
          if (cancel) return std::optional<shell::ChosenFile>();
          return std::optional<shell::ChosenFile>(shell::ChosenFile{"sftp://host/x", path});
        });
  }
  shell::Answer save(std::string body, std::optional<std::string> name) {
    shell::Headers headers;
    // Without a name the header is left out altogether, which is a different case from an empty or
    // unreadable one.
    if (name) headers.push_back({"X-File-Name", *name});
    auto call = backend->invoke_raw(app.core(), page, "save_file",
                                    shell::Bytes(body.begin(), body.end()), headers);
    backend->drain_until([&] { return call->done(); });
    return call->get();
  }
};

TEST(Files, SaveFileWritesRevealsAndAnswersTrue) {
  SaveHarness h;
  const fs::path target = h.dir.path / "report Q1.pdf";
  h.choose(target.string());
  auto answer = h.save("%PDF bytes", "report%20Q1.pdf");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, true);
  EXPECT_EQ(read_file(target), "%PDF bytes");
  EXPECT_EQ(h.dialogs->asked().back().file_name, "report Q1.pdf");
  EXPECT_EQ(h.opener->reveals(), (std::vector<std::string>{target.string()}));

  // A reveal that fails still answers true; a header that is not visible ASCII reads as empty.
  h.opener->fail(true);
  // The bytes of the accented letter are sent raw here. Percent-encoded as %C3%A9 they would be
  // plain ASCII and decode to the letter.
  EXPECT_EQ(h.save("again", "caf\xC3\xA9.txt").value, true);
  EXPECT_EQ(h.dialogs->asked().back().file_name, "download");
  EXPECT_EQ(h.save("again", std::nullopt).value, true);
  EXPECT_EQ(h.dialogs->asked().back().file_name, "download");
  EXPECT_EQ(read_file(target), "again");
}

TEST(Files, SaveFileCancelAndNonLocalAnswerFalseAndWriteNothing) {
  SaveHarness h;
  h.choose(std::nullopt, /*cancel=*/true);
  EXPECT_EQ(h.save("bytes", "a.txt").value, false);
  // The dialog was answered, not cancelled, but there is no local path to write to, so the outcome
  // matches a cancel.
  h.choose(std::nullopt);  // a location without a local path
  EXPECT_EQ(h.save("bytes", "a.txt").value, false);
  EXPECT_EQ(h.dir.entries(), 0u);
  EXPECT_TRUE(h.opener->reveals().empty());
}

TEST(Files, SaveFileRefusalsAndFailures) {
  SaveHarness h;
  h.choose((h.dir.path / "x").string());
  // A JSON body is refused before any dialog opens.
  auto json = h.call("save_file", {{"a", 1}});
  EXPECT_FALSE(json.ok);
  EXPECT_EQ(json.value, "invalid_request");
  // The fake had an answer ready, so an empty record means that the dialog was not reached.
  EXPECT_TRUE(h.dialogs->asked().empty());

  // A failed write answers service_unavailable and leaves the user's old file as it was.
  const fs::path target = h.dir.path / "keep.txt";
  // Written before the limit is set, because its 15 bytes would not fit under 8.
  ASSERT_TRUE(write_replace(target, "the user's file"));
  h.choose(target.string());
  {
    FileSizeLimit limit(8);
    auto failed = h.save("a body longer than the limit", "keep.txt");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "service_unavailable");
  }
  EXPECT_EQ(read_file(target), "the user's file");
  // The one entry is keep.txt, so the failed write left no temporary file beside it.
  EXPECT_EQ(h.dir.entries(), 1u);
  EXPECT_TRUE(h.opener->reveals().empty());

  // A dialog that cannot run.
  h.dialogs->answer_with([](const shell::SaveDialogOptions&) -> shell::SaveDialogResult {
    return shell::Error{"the dialog cannot run"};
  });
  EXPECT_EQ(h.save("x", "x").value, "service_unavailable");
}

TEST(Files, SaveFileSizeLimitIsCheckedBeforeTheDialog) {
  SaveHarness h;
  h.choose((h.dir.path / "big.bin").string());
  // Straight to the command: the body of one byte too many is never copied again.
  auto body = std::make_shared<shell::Bytes>(MAX_SAVE_BYTES + 1);
  std::promise<ipc::Reply> promise;
  auto future = promise.get_future();
  // The task uses h, body and promise by reference, so they have to outlive it; waiting on the
  // future below holds the test here until the reply is set.
  rt::spawn([&]() -> ipc::Task<void> {
    promise.set_value(co_await save_file(h.app, body, std::string("big.bin")));
  });
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto reply = std::make_optional(future.get());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->value, "invalid_request");
  EXPECT_TRUE(h.dialogs->asked().empty());
}

}  // namespace
}  // namespace velmora::files
