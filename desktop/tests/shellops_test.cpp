/*
 * Tests the desktop shell operations at two levels: the helpers for login entries, restart and
 * updater settings are called directly, and the same features are then reached the way a page
 * reaches them. For the second kind a fixture fills a plugin state, installs it into an app on a
 * fake backend, and sends page calls through the dispatcher into the registered operations. Tests
 * judge both the answer and its effect: files on disk, the shared state, or what the fake window
 * and opener recorded. The app and the fixture hold the same state, so a test may change it after
 * set-up and the next call sees the change. In the update flow a check comes first, because its
 * answer carries the rid that later calls must name.
 */
#include "shellops/plugins.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <set>

#include "config.hpp"
#include "context/capability.hpp"
#include "context/context.hpp"
#include "lib/dispatch.hpp"
#include "shell/fake/fake.hpp"
#include "shell/fake/opener.hpp"
#include "shellops/autostart.hpp"
#include "shellops/operations.hpp"
#include "shellops/restart.hpp"
#include "support/update_rig.hpp"
#include "updater/pubkey.hpp"

namespace velmora::shellops {
namespace {

namespace fs = std::filesystem;
using updater::testing::Install;
using updater::testing::read_file;
using updater::testing::write_file;

TEST(ShellOps, UpdaterSettingsOfTheBuiltInConfiguration) {
  auto context = context::build_context(context::embedded_assets());
  ASSERT_TRUE(context);
  auto settings = updater_settings(*context);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->endpoint, "https://updates.velmora.app/zorls/feed/latest.json");
  // Both sides are parsed keys, so the test follows whatever key is configured instead of
  // repeating its text.
  EXPECT_EQ(settings->key.ed25519, updater::parse_update_key(config::UPDATER_PUBKEY)->ed25519);
  EXPECT_EQ(settings->current, (updater::Version{0, 2, 0, "", ""}));
  // The link points at the running test binary, so the expected folder does not depend on the
  // working directory.
  EXPECT_EQ(settings->program_dir, fs::read_symlink("/proc/self/exe").parent_path());
}

// ---- launch at login ----------------------------------------------------------------------

TEST(Autostart, EntryStartsTheProgramHidden) {
  // The path mixes the characters that need care. The single backslash before x becomes two by
  // quoting and four in the file; a quote becomes \" and then \\". The percent sign is doubled
  // because a single one starts a field code in an Exec line.
  const std::string text =
      autostart::entry_text("Velmora", "/opt/My Apps/velmora \"1\" $HOME 100% \\x/velmora");
  // The newlines on both sides make this match a whole line, so a key that merely ends in Name
  // would not pass.
  EXPECT_NE(text.find("\nName=Velmora\n"), std::string::npos);
  // Quoted for the Exec line, then the backslashes escaped once more for the file.
  EXPECT_NE(text.find("\nExec=\"/opt/My Apps/velmora \\\\\"1\\\\\" \\\\$HOME 100%% "
                      "\\\\\\\\x/velmora\" --hidden\n"),
            std::string::npos)
      << text;
  // Searching backwards from position 0 can match at the very start and nowhere else, which makes
  // this a prefix test.
  EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u);
}

TEST(Autostart, EnableQueryDisable) {
  // Removed up front as well as at the end, so an entry left by an aborted run cannot make the
  // first query answer true.
  const fs::path root = fs::path(VELMORA_BINARY_DIR) / "autostart_test";
  fs::remove_all(root);
  const fs::path entry = root / "autostart" / "app.velmora.desktop.desktop";
  EXPECT_FALSE(autostart::is_enabled(entry));
  EXPECT_TRUE(autostart::disable(entry));  // absent is fine
  // The folder above the entry was just deleted, so enabling has to create it too.
  ASSERT_TRUE(autostart::enable(entry, "Velmora", "/opt/velmora/velmora"));
  EXPECT_TRUE(autostart::is_enabled(entry));
  EXPECT_FALSE(fs::exists(entry.string() + ".tmp"));
  ASSERT_TRUE(autostart::enable(entry, "Velmora", "/opt/velmora/velmora"));  // again
  EXPECT_TRUE(autostart::disable(entry));
  EXPECT_FALSE(autostart::is_enabled(entry));
  // An entry the user switched off in the desktop's settings counts as off.
  write_file(entry, "[Desktop Entry]\nType=Application\nHidden=true\n");
  // The file exists here, so a plain existence test would answer true; the Hidden line has to be
  // read.
  EXPECT_FALSE(autostart::is_enabled(entry));
  fs::remove_all(root);
}

TEST(Autostart, EntryPathFollowsXdgConfigHome) {
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  // The values are copied because a later setenv may invalidate the pointers getenv returned.
  // After this, saved_xdg serves merely to tell whether the variable was set.
  const std::string xdg = saved_xdg ? saved_xdg : "";
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  // The identifier itself ends in .desktop and the file suffix is added to it, hence the doubled
  // ending.
  EXPECT_EQ(autostart::entry_path("app.velmora.desktop"),
            fs::path("/tmp/cfg/autostart/app.velmora.desktop.desktop"));
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(autostart::entry_path("x"), fs::path("/home/u/.config/autostart/x.desktop"));
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  // With neither variable there is no base folder to build on, so the result is empty rather than
  // a relative path.
  EXPECT_FALSE(autostart::entry_path("x"));
  // The variable is already unset at this point, so there is something to restore just when it had
  // a value before.
  if (saved_xdg) {
    setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  }
  setenv("HOME", home.c_str(), 1);
}

// ---- restart ----------------------------------------------------------------------------

TEST(Restart, CommandIsTheRunningProgramWithItsArguments) {
  auto command = restart::current_command();
  ASSERT_TRUE(command);
  EXPECT_EQ(fs::path(command->executable), fs::read_symlink("/proc/self/exe"));
  ASSERT_FALSE(command->argv.empty());
  // argv[0] is whatever the launcher passed, possibly a relative path, so the test looks for the
  // program's name and not for the full path.
  EXPECT_NE(command->argv[0].find("velmora_tests"), std::string::npos);

  // Exec hands the arguments over as they are.
  pid_t child = fork();
  if (child == 0) {
    // After the script, "sh" becomes $0 and "two words" becomes $1. The exit code is the length of
    // $1 plus the argument count: 9 + 1 = 10. Had the argument been split at its space, it would
    // be 3 + 2 = 5.
    restart::exec({"/bin/sh", {"sh", "-c", "exit $((${#1} + $#))", "sh", "two words"}});
    // Reached if exec returns. _exit ends the child without running the test program's exit
    // handlers a second time, and 99 cannot be mistaken for the expected 10.
    _exit(99);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The exit code has a meaning only after a normal exit, so this must hold before it is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 9 + 1);
}

// ---- the page's calls -------------------------------------------------------------------

// The page's shell operations through the dispatcher and the permission authority.
struct PageCalls : Install {
  // Members are initialised in the order they are declared: builder takes backend and app comes
  // from builder, so these three must keep their sequence.
  std::shared_ptr<shell::fake::FakeBackend> backend = std::make_shared<shell::fake::FakeBackend>();
  shell::Builder builder{shell::AppConfig{"app.velmora.test", {}, false}, backend};
  shell::App app = builder.app();
  std::shared_ptr<PluginState> state = std::make_shared<PluginState>();
  std::shared_ptr<shell::fake::FakeOpener> opener = std::make_shared<shell::fake::FakeOpener>();
  std::shared_ptr<ipc::Registry> operations = std::make_shared<ipc::Registry>();
  shell::fake::FakePage page;

  void SetUp() override {
    // The state below is filled from members of the base fixture, so the base set-up runs first.
    Install::SetUp();
    state->product_name = "Velmora";
    state->autostart_entry = root / "autostart" / "app.velmora.desktop.desktop";
    state->executable = "/opt/velmora/velmora";
    state->updater = settings();
    state->restart_command = restart::Command{"/bin/true", {"true"}};
    install(app, state);
    app.manage<shell::Opener>(opener);
    register_operations(*operations);
    // The handler captures its own shared pointer to the registry, so it does not depend on the
    // fixture object.
    builder.on_invoke([operations = operations](shell::App& a, shell::Invocation& inv) {
      return lib::invoke(lib::Tables{nullptr, operations}, a, inv);
    });
    ASSERT_TRUE(app.build_window(shell::WindowPlan{.label = "main", .bridge = true}));
    page = backend->load_page(app.core(), "main");
  }
  void TearDown() override {
    backend->drain();  // queued work holds the app
    Install::TearDown();
  }
  // Sends a command as the page in the main window. The default argument is an empty object, since
  // a default-made Json would be null.
  shell::Answer call(const std::string& command, Json args = Json::object()) {
    return backend->call(app.core(), page, command, std::move(args));
  }
};

TEST_F(PageCalls, LaunchAtLogin) {
  EXPECT_EQ(call("shell:autostart.is_enabled").value, false);
  EXPECT_TRUE(call("shell:autostart.enable").ok);
  EXPECT_EQ(call("shell:autostart.is_enabled").value, true);
  EXPECT_NE(read_file(*state->autostart_entry).find("Exec=\"/opt/velmora/velmora\" --hidden"),
            std::string::npos);
  EXPECT_TRUE(call("shell:autostart.disable").ok);
  EXPECT_EQ(call("shell:autostart.is_enabled").value, false);

  // Pages outside the app origin get none of it.
  auto forged = backend->invoke_untrusted(app.core(), "main", "shell:autostart.enable");
  // The answer arrives through the backend's queue, so the queue is run until the call is done and
  // only then is the result read.
  backend->drain_until([&] { return forged->done(); });
  EXPECT_FALSE(forged->get().ok);
  // The entry was disabled just above, so a file here would mean the refused call had still taken
  // effect.
  EXPECT_FALSE(fs::exists(*state->autostart_entry));
  auto tab = backend->load_page(app.core(), "browser-t1");
  // The same command worked from the main page; under this other window label it is refused.
  EXPECT_FALSE(backend->call(app.core(), tab, "shell:autostart.enable").ok);
  EXPECT_FALSE(fs::exists(*state->autostart_entry));
  EXPECT_FALSE(call("shell:process.exit").ok);  // not ours, and not granted
}

TEST_F(PageCalls, CheckThenDownloadAndInstallWithProgress) {
  const std::string feed = R"({"version":"0.3.0","notes":"Fixes","pub_date":"2026-12-16",)"
                           R"("url":")" +
                           server.url("/update.tar.gz") + R"(","signature":")" +
                           keys.sign(archive) + R"("})";
  server.route("/zorls/feed/latest.json", 200, feed);
  auto found = call("shell:updater.check");
  ASSERT_TRUE(found.ok) << found.value.dump();
  EXPECT_EQ(found.value["version"], "0.3.0");
  EXPECT_EQ(found.value["notes"], "Fixes");
  EXPECT_EQ(found.value["currentVersion"], "0.2.0");
  const Json rid = found.value["rid"];

  // The string in onEvent names channel 7, and the progress items are later read from the page
  // under that number.
  auto done =
      call("shell:updater.download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:7"}});
  ASSERT_TRUE(done.ok) << done.value.dump();
  EXPECT_EQ(read_file(program / "velmora"), "new program");
  // Channel items can still be queued when the call has answered, so they are delivered before
  // being counted.
  backend->drain();
  const auto items = page.items(7);
  // One started, at least one progress and one finished item. How many progress items there are
  // depends on how the download is cut into chunks.
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(items.front(), (Json{{"event", "started"}, {"contentLength", archive.size()}}));
  EXPECT_EQ(items.back(), (Json{{"event", "finished"}}));
  std::size_t received = 0;
  // Skips the first and last items. Each chunkLength is an increment, not a running total, so the
  // lengths must add up to the archive size.
  for (std::size_t i = 1; i + 1 < items.size(); ++i) {
    EXPECT_EQ(items[i]["event"], "progress");
    received += items[i]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, archive.size());

  // A closed update is gone.
  EXPECT_TRUE(call("shell:resources.close", {{"rid", rid}}).ok);
  EXPECT_FALSE(
      call("shell:updater.download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:8"}}).ok);
}

// The feed has no signature field. The check still succeeds; the refusal comes at installation,
// gives the signature as its reason and leaves the old program in place.
TEST_F(PageCalls, UnsignedUpdateIsRefused) {
  const std::string feed = R"({"version":"0.3.0","url":")" + server.url("/update.tar.gz") + R"("})";
  server.route("/zorls/feed/latest.json", 200, feed);
  auto found = call("shell:updater.check");
  ASSERT_TRUE(found.ok);
  auto done = call("shell:updater.download_and_install",
                   {{"rid", found.value["rid"]}, {"onEvent", "__CHANNEL__:1"}});
  EXPECT_FALSE(done.ok);
  EXPECT_NE(done.value.get<std::string>().find("signature"), std::string::npos);
  EXPECT_EQ(read_file(program / "velmora"), "old program");
}

TEST_F(PageCalls, AProgramThePackageManagerInstalledLeavesItsUpdatesToIt) {
  state->updates_by_package = true;
  // The feed offers an update; the page is told who updates the program instead.
  server.route("/zorls/feed/latest.json", 200,
               R"({"version":"0.3.0","url":")" + server.url("/update.tar.gz") + R"("})");
  auto found = call("shell:updater.check");
  ASSERT_TRUE(found.ok) << found.value.dump();
  // The whole object is compared, so the answer holds neither a rid nor the offered version.
  EXPECT_EQ(found.value, (Json{{"managedBy", "package"}, {"currentVersion", "0.2.0"}}));
  for (const char* op : {"shell:updater.download_and_install", "shell:updater.download"}) {
    auto refused = call(op, {{"rid", 1}, {"onEvent", "__CHANNEL__:2"}});
    EXPECT_FALSE(refused.ok) << op;
  }
  EXPECT_FALSE(call("shell:updater.install", {{"rid", 1}}).ok);
  EXPECT_EQ(read_file(program / "velmora"), "old program");
}

TEST_F(PageCalls, RestartIsRequestedThenExecutedAfterTheLoop) {
  // The call answers and the test process carries on, so the operation records the request and
  // does not replace the process itself.
  EXPECT_TRUE(call("shell:process.restart").ok);
  std::lock_guard lock(state->mutex);
  EXPECT_TRUE(state->restart_requested);
}

TEST_F(PageCalls, DownloadThenInstallAsTwoSteps) {
  const std::string feed = R"({"version":"0.3.0","url":")" + server.url("/update.tar.gz") +
                           R"(","signature":")" + keys.sign(archive) + R"("})";
  server.route("/zorls/feed/latest.json", 200, feed);
  auto found = call("shell:updater.check");
  ASSERT_TRUE(found.ok) << found.value.dump();
  const Json rid = found.value["rid"];
  // Installing too early fails with a reason but does not use up the rid: the download below
  // succeeds with the same one.
  EXPECT_EQ(call("shell:updater.install", {{"rid", rid}}).value,
            "the update has not been downloaded");

  auto downloaded = call("shell:updater.download", {{"rid", rid}, {"onEvent", "__CHANNEL__:4"}});
  ASSERT_TRUE(downloaded.ok) << downloaded.value.dump();
  EXPECT_EQ(read_file(program / "velmora"), "old program");  // downloaded, not installed
  backend->drain();
  EXPECT_EQ(page.items(4).back(), (Json{{"event", "finished"}}));

  ASSERT_TRUE(call("shell:updater.install", {{"rid", rid}}).ok);
  EXPECT_EQ(read_file(program / "velmora"), "new program");
  // Closing the held update lets its staging folder go.
  EXPECT_TRUE(call("shell:resources.close", {{"rid", rid}}).ok);
  expect_nothing_left_over();
  // The same rid installed successfully a moment ago; closing it is what makes it unknown.
  EXPECT_FALSE(call("shell:updater.install", {{"rid", rid}}).ok);
  EXPECT_FALSE(call("shell:updater.install", {{"rid", "1"}}).ok);  // a number is required
}

TEST_F(PageCalls, WindowAndOpenerOperations) {
  auto main = backend->window("main");
  // A null value is the answer of an operation that has no result to give; the effect is read from
  // the fake window.
  EXPECT_EQ(call("shell:window.start_dragging").value, nullptr);
  EXPECT_EQ(main->drags, 1);
  EXPECT_EQ(call("shell:window.toggle_maximize").value, nullptr);
  EXPECT_TRUE(main->maximized);
  EXPECT_EQ(call("shell:window.toggle_maximize").value, nullptr);
  EXPECT_FALSE(main->maximized);

  for (const char* url : {"https://velmora.app/docs", "mailto:help@velmora.app", "tel:+1555"}) {
    EXPECT_TRUE(call("shell:opener.open_url", {{"url", url}}).ok) << url;
  }
  // Outside the opener's scope: refused before anything opens.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "velmora://files"}) {
    auto refused = call("shell:opener.open_url", {{"url", url}});
    EXPECT_FALSE(refused.ok) << url;
    EXPECT_NE(refused.value.get<std::string>().find("scope"), std::string::npos);
  }
  // The recorded list holds exactly the three admitted addresses in order, which shows that the
  // refused ones never reached the opener.
  EXPECT_EQ(opener->urls(), (std::vector<std::string>{"https://velmora.app/docs",
                                                      "mailto:help@velmora.app", "tel:+1555"}));
  EXPECT_FALSE(call("shell:opener.open_path", {{"path", "/tmp"}}).ok);  // not granted

  EXPECT_TRUE(call("shell:opener.reveal_items", {{"paths", {"/tmp/a.txt", "/tmp/b"}}}).ok);
  EXPECT_EQ(opener->reveals(), (std::vector<std::string>{"/tmp/a.txt", "/tmp/b"}));
  // One relative path refuses the whole list, including the absolute path before it. An empty list
  // is refused as well.
  EXPECT_FALSE(call("shell:opener.reveal_items", {{"paths", {"/tmp/c", "relative"}}}).ok);
  EXPECT_FALSE(call("shell:opener.reveal_items", {{"paths", Json::array()}}).ok);
  auto mistyped = call("shell:opener.reveal_items", {{"paths", "/tmp/a"}});
  EXPECT_NE(mistyped.value.get<std::string>().find("invalid args `paths`"), std::string::npos);
  EXPECT_EQ(opener->reveals().size(), 2u);  // a refused list reveals none of its paths

  opener->fail(true);
  // The address is within the scope, so this failure comes from the opener and must reach the page
  // as a failed answer.
  EXPECT_FALSE(call("shell:opener.open_url", {{"url", "https://velmora.app/"}}).ok);
}

// The capability and the table cannot drift apart: every operation the capability admits has
// a row (or is answered by the shell itself), and no row is unreachable.
TEST(ShellOps, EveryAdmittedOperationHasARow) {
  ipc::Registry operations;
  register_operations(operations);
  std::set<std::string> admitted, rows, core;
  for (auto name : context::capability::desktop().commands) admitted.emplace(name);
  for (auto name : core_operations()) core.emplace(name);
  for (const auto& row : operations.rows()) {
    EXPECT_TRUE(row.run) << row.name;
    rows.insert(row.name);
    // An operation answered by the shell itself must not also have a row, or it would have two
    // places that answer it.
    EXPECT_FALSE(core.count(row.name)) << row.name;
  }
  std::set<std::string> covered = rows;
  covered.insert(core.begin(), core.end());
  // Equality checks both directions: an admitted name that nothing answers and a row that is not
  // admitted each make the sets differ.
  EXPECT_EQ(covered, admitted);

  // The operations the front end calls do their work.
  for (const char* used :
       {"shell:window.start_dragging", "shell:window.toggle_maximize", "shell:resources.close",
        "shell:opener.open_url", "shell:opener.reveal_items", "shell:autostart.is_enabled",
        "shell:autostart.enable", "shell:autostart.disable", "shell:updater.check",
        "shell:updater.download", "shell:updater.install", "shell:updater.download_and_install",
        "shell:process.restart"}) {
    // Must stop the test on a missing row, because the next line dereferences the result.
    ASSERT_TRUE(operations.find(used)) << used;
    EXPECT_TRUE(operations.find(used)->available) << used;
  }
}

TEST_F(PageCalls, OperationsNotDoneHereSaySo) {
  auto answer = call("shell:window.is_maximized");
  EXPECT_FALSE(answer.ok);
  // The page gets an error naming the command, which it cannot mistake for an answer of false.
  EXPECT_EQ(answer.value, "command shell:window.is_maximized is not supported");
}

}  // namespace
}  // namespace velmora::shellops
