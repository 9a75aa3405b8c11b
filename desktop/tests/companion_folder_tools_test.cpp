/*
 * Exercises the two tools through which an agent lists folders and reads files of the user's home:
 * argument parsing, tilde expansion, the list of refused places, path admission and the approval
 * that precedes access. The Folders fixture starts a tool call as a coroutine on the runtime's
 * executor and keeps its future, so the call can wait for an answer while the test thread inspects
 * the approval, changes the disk or replies. A path is admitted or refused first, then the agent's
 * remembered and session folders decide whether to ask, and after the answer the target is opened
 * anew and must still be in the folder that was checked.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>

#include "companion/folder_tools.hpp"
#include "companion/tools.hpp"
#include "companion_harness.hpp"

namespace velmora::companion::tools {
namespace {

using testing::eventually;
using testing::Host;
using testing::read_file;
using testing::write_file;

const std::string APP = "app.velmora.test";

std::string shown(const ToolOutcome& outcome) {
  return outcome.result ? json::dump(*outcome.result) : outcome.code;
}

// An admitted target reads "path in folder", where the folder is the one a grant would cover; a
// refusal is its bare code.
std::string shown(const std::variant<FolderTarget, std::string>& target) {
  if (auto* code = std::get_if<std::string>(&target)) return *code;
  const auto& t = std::get<FolderTarget>(target);
  return t.path.string() + " in " + t.folder.string();
}

// A home folder with the user's documents and secrets, beside a bound agent "z".
struct Folders {
  // Member order matters: the agent is bound through h and home lies in its folder, so h must be
  // built first and destroyed last.
  Host h;
  std::shared_ptr<Agent> agent = h.bind("z");
  fs::path home = h.dir.path / "home";
  std::shared_ptr<const FolderPolicy> policy;

  Folders() {
    write_file(home / "Documents" / "note.txt", "note");
    write_file(home / "Documents" / "sub" / "x.txt", "deep");
    // Shares its first letters with Documents, to show that a grant is not matched by string
    // prefix.
    write_file(home / "DocumentsOld" / "old.txt", "old");
    write_file(home / "Projects" / "a.txt", "project a");
    write_file(home / "Projects" / "b.txt", "project b");
    write_file(home / ".ssh" / "id", "key");
    ::mkfifo((home / "Projects" / "pipe").c_str(), 0600);
    policy = std::make_shared<FolderPolicy>(policy_for(home.string()));
  }
  // With just the home folder given, the other places fall back to folders below it, such as
  // .local/share. The agents' root is added too, which makes an agent's own workspace a refused
  // place for these tools.
  FolderPolicy policy_for(std::string at) const {
    return FolderPolicy{at, sensitive_places(PlacesEnv{at, "", "", ""}, APP, h.root())};
  }

  // Returns at once with the call running elsewhere. Calling get() before a needed approval is
  // answered would block the test.
  std::future<ToolOutcome> list(std::string path, std::string reason = "") {
    return boost::asio::co_spawn(
        rt::get().executor(), mac_files_list(agent, {std::move(path), std::move(reason)}, policy),
        boost::asio::use_future);
  }
  std::future<ToolOutcome> read(std::string path, std::uint64_t offset = 0) {
    return boost::asio::co_spawn(rt::get().executor(),
                                 mac_files_read(agent, {std::move(path), "", offset}, policy),
                                 boost::asio::use_future);
  }
  // The approval that `call` waits for, or null once it finished without asking.
  Json asked(std::future<ToolOutcome>& call) {
    Json out;
    EXPECT_TRUE(eventually([&] {
      // Checked before the approvals, so a call that finished without asking ends the wait
      // immediately and leaves the result null.
      if (call.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
      auto approvals = (*h.host->state("z"))["approvals"];
      if (approvals.empty()) return false;
      // Takes the first approval whoever raised it, so a test keeps no more than one call waiting
      // at a time.
      out = approvals[0];
      return true;
    }));
    return out;
  }
  // Answers the approval that `call` waits for, then its outcome.
  std::string answered(std::future<ToolOutcome>& call, const std::string& decision) {
    Json approval = asked(call);
    EXPECT_FALSE(approval.is_null()) << "the call did not ask";
    // Nothing waits for an answer, so the outcome is returned as it is and the failed comparison
    // shows what the call did instead.
    if (approval.is_null()) return shown(call.get());
    EXPECT_EQ(h.call("companion_answer", {{"id", approval["id"]}, {"decision", decision}}).value,
              nullptr);
    return shown(call.get());
  }
  // The outcome of a call that must not ask.
  std::string without_asking(std::future<ToolOutcome> call) {
    Json approval = asked(call);
    EXPECT_TRUE(approval.is_null()) << approval;
    // A call that asked against expectation is released here; otherwise get() would wait on a
    // question nobody answers.
    if (!approval.is_null()) agent->deny_all();
    return shown(call.get());
  }
  // Folders granted with "always", which are also written to disk, as opposed to the session
  // folders counted below.
  std::vector<std::string> remembered() {
    return agent->with_state([](AgentState& s) {
      return std::vector<std::string>(s.grants.mac_dirs.begin(), s.grants.mac_dirs.end());
    });
  }
  std::size_t session_dirs() {
    return agent->with_state([](AgentState& s) { return s.session_dirs.size(); });
  }
};

// Values of the wrong type are treated as absent: a numeric path counts as missing, a numeric
// reason becomes empty.
TEST(FolderToolArguments, PathIsRequiredReasonAndOffsetAreOptional) {
  EXPECT_EQ(std::get<std::string>(read_mac_files_list(Json::object())), "missing_path");
  EXPECT_EQ(std::get<std::string>(read_mac_files_read({{"path", 1}})), "missing_path");
  auto list = std::get<MacListArgs>(read_mac_files_list({{"path", "~"}, {"reason", 5}}));
  EXPECT_EQ(list.reason, "");
  auto read = std::get<MacReadArgs>(
      read_mac_files_read({{"path", "/a"}, {"reason", "why"}, {"offset", -1}}));
  EXPECT_EQ(read.reason, "why");
  // The offset is unsigned, so -1 must become 0 and not wrap round to a huge position past the end
  // of any file.
  EXPECT_EQ(read.offset, 0u);
}

// Surrounding whitespace is trimmed before the tilde is looked at. "~bob/x" stays as it is, since
// another user's home is not looked up, and a tilde later in the path is an ordinary character.
TEST(FolderToolExpand, TildeAloneOrBeforeASlashIsTheHomeFolder) {
  struct Case {
    const char* path;
    const char* home;
    const char* want;
  } cases[] = {
      {"~", "/home/u", "/home/u"},
      {"~/x", "/home/u", "/home/u/x"},
      {"  ~/x \n", "/home/u", "/home/u/x"},
      {"~bob/x", "/home/u", "~bob/x"},
      {" /etc/hosts ", "/home/u", "/etc/hosts"},
      {"a/~", "/home/u", "a/~"},
      {"~/x", "", "/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(expand(c.path, c.home), c.want);
  }
}

TEST(FolderPlaces, TheListNamesTheProgramsFoldersAndTheUsersSecrets) {
  // The given "/d" and "/c" are used as they are, while the empty third value falls back to
  // "/h/.config". The last argument appears as its own entry even though "/d/app.x" already
  // contains it.
  auto places = sensitive_places(PlacesEnv{"/h", "/d", "", "/c"}, "app.x", fs::path("/d/app.x/co"));
  std::vector<std::string> got;
  for (const auto& p : places) got.push_back(p.string());
  EXPECT_EQ(got, (std::vector<std::string>{"/d/app.x",
                                           "/h/.config/app.x",
                                           "/c/app.x",
                                           "/d/app.x/co",
                                           "/h/Library/Caches/app.x",
                                           "/h/.ssh",
                                           "/h/.gnupg",
                                           "/h/.aws",
                                           "/h/.config/gcloud",
                                           "/h/.kube",
                                           "/h/.docker",
                                           "/h/.netrc",
                                           "/h/.npmrc",
                                           "/h/.pypirc",
                                           "/h/Library/Keychains",
                                           "/h/Library/Cookies",
                                           "/h/Library/Safari",
                                           "/h/Library/Mail",
                                           "/h/Library/Messages",
                                           "/h/.local/share/keyrings",
                                           "/h/.password-store",
                                           "/h/.mozilla",
                                           "/h/.config/chromium",
                                           "/d/keyrings"}));

  // Without a home folder only the named program folders are left; without a data folder the
  // empty place refuses everything.
  auto bare = sensitive_places(PlacesEnv{"", "/d", "", ""}, "app.x", std::nullopt);
  EXPECT_EQ(bare, (std::vector<fs::path>{"/d/app.x", "/d/keyrings"}));
  // With no home folder known, no .ssh entry can be formed, so this path is not recognised.
  EXPECT_FALSE(sensitive("/x/.ssh/id", bare));
  auto nothing = sensitive_places(PlacesEnv{}, "app.x", std::nullopt);
  EXPECT_TRUE(sensitive("/tmp", nothing));
  EXPECT_TRUE(sensitive("/", nothing));
}

TEST(FolderPlaces, WithoutHomeThePasswordDatabaseNamesTheHomeFolder) {
  const char* saved = std::getenv("HOME");
  std::string before = saved ? saved : "";
  ::unsetenv("HOME");
  PlacesEnv env = read_places_env();
  // Put back before the first assertion: a failed ASSERT leaves the test at once, and later tests
  // in this process would then run without HOME.
  if (saved) ::setenv("HOME", before.c_str(), 1);
  struct passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(env.home, pw->pw_dir);
  EXPECT_FALSE(env.home.empty());
}

TEST(FolderAdmission, SensitivePlacesAreRefusedInTheirGivenAndCanonicalForms) {
  Folders f;
  // The home folder as the environment names it is a link to the real one.
  fs::path real = f.h.dir.path / "real-home";
  fs::create_directories(real / ".gnupg");
  write_file(real / ".gnupg" / "ring", "ring");
  write_file(real / "open" / "ok.txt", "ok");
  fs::create_directory_symlink(real, f.h.dir.path / "link-home");
  // Names its places through the link, so "real-home/.gnupg/ring" can be caught only by comparing
  // canonical forms as well as the given ones.
  FolderPolicy linked = f.policy_for((f.h.dir.path / "link-home").string());
  // ".ssh" itself is a link to a folder elsewhere.
  fs::create_directories(f.h.dir.path / "keys");
  write_file(f.h.dir.path / "keys" / "id", "k");
  // This link is made after the linked policy, yet "keys/id" is refused below. The canonical form
  // of a place is therefore worked out when a path is checked, not when the policy is built.
  fs::create_directory_symlink(f.h.dir.path / "keys", real / ".ssh");
  // A link in an ordinary folder reaches the secrets.
  fs::create_directory_symlink(f.home / ".ssh", f.home / "Documents" / "to_ssh");

  const std::string no = "path_not_allowed";
  struct Case {
    const FolderPolicy* policy;
    std::string path;
    std::string want;  // a code, or "ok"
  } cases[] = {
      {f.policy.get(), "~/.ssh/id", no},
      {f.policy.get(), "~/.ssh", no},
      {f.policy.get(), "~/.ssh/never-made", no},  // refused before it is looked up
      {f.policy.get(), "~/Documents/to_ssh/id", no},
      {f.policy.get(), "~/Documents/../.ssh/id", no},
      {f.policy.get(), (f.h.agent_dir("z") / "workspace").string(), no},
      {f.policy.get(), (f.home / ".local/share" / APP / "x").string(), no},
      {&linked, "~/.gnupg/ring", no},
      {&linked, (real / ".gnupg" / "ring").string(), no},  // the place's canonical form
      {&linked, (f.h.dir.path / "keys" / "id").string(), no},
      {&linked, (real / "open" / "ok.txt").string(), "ok"},
      {f.policy.get(), "~/.sshx", "not_found"},  // not a place: whole components
      {f.policy.get(), "~/Documents/nothing", "not_found"},
      {f.policy.get(), "Documents", "path_must_be_absolute"},
      {f.policy.get(), "~bob/Documents", "path_must_be_absolute"},
      {f.policy.get(), "", "path_must_be_absolute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = folder_target(c.path, *c.policy);
    // An admitted target is reduced to "ok", so the table can hold codes and successes in one
    // column.
    EXPECT_EQ(std::holds_alternative<FolderTarget>(got) ? "ok" : shown(got), c.want);
  }
  // A folder is its own folder; a file's folder is its parent.
  fs::path docs = fs::canonical(f.home / "Documents");
  EXPECT_EQ(shown(folder_target("~/Documents/", *f.policy)),
            docs.string() + " in " + docs.string());
  // "sub/.." cancels out, leaving note.txt with Documents as the folder a grant would cover.
  EXPECT_EQ(shown(folder_target("~/Documents/sub/../note.txt", *f.policy)),
            (docs / "note.txt").string() + " in " + docs.string());
  EXPECT_EQ(shown(folder_target("/", *f.policy)), "/ in /");
}

TEST(FolderApproval, AlwaysCoversTheFolderAndItsSubfoldersAndIsWritten) {
  Folders f;
  fs::path docs = fs::canonical(f.home / "Documents");
  // The reason is trimmed and each run of whitespace, the newline included, becomes one space
  // before the user sees it, so the agent cannot lay out the text of the question.
  auto call = f.list("~/Documents", "  to   sort\nyour notes ");
  Json approval = f.asked(call);
  EXPECT_EQ(approval["kind"], "mac_files");
  EXPECT_EQ(approval["subject"], docs.string());
  EXPECT_EQ(approval["detail"], "to sort your notes");
  EXPECT_EQ(approval["options"], Json::array({"once", "session", "always"}));
  // The size of a folder depends on the file system, so the expected value is taken from stat
  // instead of being fixed.
  struct stat sub {};
  ::stat((docs / "sub").c_str(), &sub);
  EXPECT_EQ(f.answered(call, "always"), R"({"entries":[{"name":"note.txt","kind":"file","size":4},)"
                                        R"({"name":"sub","kind":"folder","size":)" +
                                            std::to_string(sub.st_size) + R"(}],"total":2})");
  EXPECT_EQ(f.remembered(), std::vector<std::string>{docs.string()});
  // Parsed back from the agent's file, to show that the grant reached the disk and not just the
  // memory checked above.
  auto written = store::parse_grants(read_file(f.h.agent_dir("z") / "grants.json").value_or(""));
  EXPECT_EQ(written.mac_dirs, std::set<std::string>{docs.string()});

  EXPECT_EQ(f.without_asking(f.list("~/Documents/sub")),
            R"({"entries":[{"name":"x.txt","kind":"file","size":4}],"total":1})");
  EXPECT_EQ(f.without_asking(f.read((docs / "sub" / "x.txt").string())),
            R"({"text":"deep","size":4,"nextOffset":null})");
  // A sibling whose name merely begins the same is not covered.
  auto old = f.read("~/DocumentsOld/old.txt");
  // Having to answer at all is the point: the grant for "Documents" is matched by whole path
  // components, so "DocumentsOld" still asks.
  EXPECT_EQ(f.answered(old, "deny"), "denied_by_user");
  EXPECT_EQ(f.remembered().size(), 1u);
}

// The question names the file, but a "session" answer grants the folder that holds it, which is
// why b.txt is later read without asking.
TEST(FolderApproval, SessionCoversTheFilesFolderInMemoryOnly) {
  Folders f;
  fs::path projects = fs::canonical(f.home / "Projects");
  // "project a" has 9 bytes, so reading from offset 8 yields the single byte "a". The size stays
  // that of the whole file, and nextOffset is null because the end was reached.
  auto call = f.read("~/Projects/a.txt", 8);
  Json approval = f.asked(call);
  EXPECT_EQ(approval["subject"], (projects / "a.txt").string());
  EXPECT_EQ(approval["detail"], "");
  EXPECT_EQ(f.answered(call, "session"), R"({"text":"a","size":9,"nextOffset":null})");
  EXPECT_EQ(f.session_dirs(), 1u);
  EXPECT_TRUE(f.agent->dir_granted(projects));
  EXPECT_TRUE(f.remembered().empty());
  // No grants file may appear, or the session grant would outlive the session.
  EXPECT_FALSE(fs::exists(f.h.agent_dir("z") / "grants.json"));

  EXPECT_EQ(f.without_asking(f.read("~/Projects/b.txt")),
            R"({"text":"project b","size":9,"nextOffset":null})");
  // Granted or not, what is not a regular file answers at once; a FIFO is never opened.
  EXPECT_EQ(f.without_asking(f.read("~/Projects/pipe")), "not_a_file");
  EXPECT_EQ(f.without_asking(f.read("~/Projects")), "not_a_file");
  EXPECT_EQ(f.without_asking(f.list("~/Projects/a.txt")), "not_a_folder");
}

TEST(FolderApproval, OnceAsksEveryTimeAndDenyRecordsNothing) {
  Folders f;
  auto first = f.read("~/Documents/note.txt");
  EXPECT_EQ(f.answered(first, "once"), R"({"text":"note","size":4,"nextOffset":null})");
  // The same file once more: "once" covered a single call and left nothing behind, so the user is
  // asked again.
  auto again = f.read("~/Documents/note.txt");
  EXPECT_EQ(f.answered(again, "deny"), "denied_by_user");
  EXPECT_TRUE(f.remembered().empty());
  EXPECT_EQ(f.session_dirs(), 0u);

  // Unanswered for 900 seconds counts as deny.
  auto waiting = f.list("~/Documents");
  // The clock may advance only after the call has set its timer. Advanced earlier, the wait would
  // begin after the jump and get() would block.
  ASSERT_TRUE(eventually([&] { return f.h.clock->pending_in(APPROVAL_WAIT) == 1; }));
  f.h.clock->advance(APPROVAL_WAIT);
  EXPECT_EQ(shown(waiting.get()), "denied_by_user");
  EXPECT_EQ(f.session_dirs(), 0u);
}

TEST(FolderApproval, ALinkSwappedInWhileTheUserIsAskedLeadsNowhere) {
  Folders f;
  // The file that was checked becomes a link to a secret before the answer comes.
  auto file = f.read("~/Projects/a.txt");
  // Waiting for the question guarantees that the path was already checked, so the swap falls
  // between the check and the opening.
  ASSERT_FALSE(f.asked(file).is_null());
  fs::remove(f.home / "Projects" / "a.txt");
  fs::create_symlink(f.home / ".ssh" / "id", f.home / "Projects" / "a.txt");
  // The approval was given for the path as first resolved. Following the new link would return the
  // content of ".ssh/id", so a link met at this point counts as not found.
  EXPECT_EQ(f.answered(file, "once"), "not_found");

  // The folder that was checked is moved away and a link to the secrets put in its place.
  auto folder = f.list("~/Documents");
  ASSERT_FALSE(f.asked(folder).is_null());
  fs::rename(f.home / "Documents", f.home / "Moved");
  // Here the link replaces the folder itself rather than a file within it, and must not be
  // followed either.
  fs::create_directory_symlink(f.home / ".ssh", f.home / "Documents");
  EXPECT_EQ(f.answered(folder, "once"), "not_found");
}

TEST(FolderApproval, AFolderRenamedIntoThePlaceOfTheAskedOneLeadsNowhere) {
  Folders f;
  // While the user is asked about Documents, it is moved away and the secrets are moved into
  // its place: the same path, no link anywhere, but not the folder the user was shown.
  auto folder = f.list("~/Documents");
  ASSERT_FALSE(f.asked(folder).is_null());
  fs::rename(f.home / "Documents", f.home / "Moved");
  fs::rename(f.home / ".ssh", f.home / "Documents");
  // With no link to detect, the path alone looks unchanged; what differs is the folder it leads
  // to, which must be the very one that was checked.
  EXPECT_EQ(f.answered(folder, "once"), "not_found");

  // The same for the folder of a file asked about.
  fs::rename(f.home / "Documents", f.home / ".ssh");
  // Uses the same file name as in Projects, so after the swap the asked path still leads to a
  // regular file and only the changed folder can give it away.
  write_file(f.home / "Other" / "a.txt", "other a");
  auto file = f.read("~/Projects/a.txt");
  ASSERT_FALSE(f.asked(file).is_null());
  fs::rename(f.home / "Projects", f.home / "Projects.old");
  fs::rename(f.home / "Other", f.home / "Projects");
  EXPECT_EQ(f.answered(file, "once"), "not_found");

  // A file of the asked folder that is saved anew (replaced by a rename, as editors save) is
  // still the folder's file: it is read.
  auto saved = f.read("~/Moved/note.txt");
  ASSERT_FALSE(f.asked(saved).is_null());
  write_file(f.home / "Moved" / ".note.new", "saved again");
  fs::rename(f.home / "Moved" / ".note.new", f.home / "Moved" / "note.txt");
  // The new file is a different one on disk, yet it is accepted. What must stay the same between
  // question and answer is the folder, not the file in it; insisting on the file would refuse
  // documents saved while the user decides.
  EXPECT_EQ(f.answered(saved, "once"), R"({"text":"saved again","size":11,"nextOffset":null})");
}

TEST(FolderApproval, RefusalsComeBeforeAnyQuestionAndGrantsNeverOpenSecrets) {
  Folders f;
  EXPECT_EQ(f.without_asking(f.list("Documents")), "path_must_be_absolute");
  EXPECT_EQ(f.without_asking(f.list("~/missing")), "not_found");
  EXPECT_EQ(f.without_asking(f.read("~/.ssh/id")), "path_not_allowed");
  EXPECT_EQ(f.without_asking(f.list((f.h.agent_dir("z") / "workspace").string())),
            "path_not_allowed");

  // The widest grant a user could give, set directly without a question. It covers ".ssh" by
  // position, so the refusals below can come only from the list of places.
  f.agent->remember_dir(fs::canonical(f.home));  // the whole home folder
  // Shows that the grant is in force, without which the refusals that follow would say nothing
  // about grants.
  EXPECT_EQ(f.without_asking(f.read("~/Projects/a.txt")),
            R"({"text":"project a","size":9,"nextOffset":null})");
  EXPECT_EQ(f.without_asking(f.read("~/.ssh/id")), "path_not_allowed");
  EXPECT_EQ(f.without_asking(f.list("~/.ssh")), "path_not_allowed");
}

}  // namespace
}  // namespace velmora::companion::tools
