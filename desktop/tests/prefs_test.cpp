/*
 * Checks how preferences are read, normalised, written and changed. A stored text either parses as
 * a whole, after which single fields are clamped or replaced, or is rejected as a whole and gives
 * the defaults. PrefsStore keeps the current value in memory and rewrites its file on a change,
 * and a file that cannot be written does not undo the change. The set_prefs command sits on top:
 * it checks the patch, has a new shortcut registered, and only then updates the store and
 * relabels.
 */
#include "prefs/prefs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "lib/dispatch.hpp"
#include "prefs/commands.hpp"
#include "shell/fake/fake.hpp"

namespace velmora::prefs {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  // Binary mode keeps the bytes as they are, since the tests compare whole files. A file that
  // cannot be opened reads as an empty string.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp replaces the six X in place, so it needs a buffer of its own that can be written to.
    std::string templ = (fs::temp_directory_path() / "velmora-prefs-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    // With an error code remove_all reports failure without throwing file-system errors, which
    // would end the program if they left a destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

TEST(Prefs, SettingsReaderTable) {
  struct Case {
    std::string text;
    Prefs expect;  // after normalisation
  };
  const std::string long64(64, 'k'), long65(65, 'k');
  const Prefs d;
  // Names only the fields that differ from the defaults, so each row shows what its text changes.
  auto with = [&](auto change) {
    Prefs p;
    change(p);
    return p;
  };
  // Out-of-range zooms are clamped to 0.7 and 1.6, so 5 gives 1.6. "es" must be the whole tag or
  // be followed by a separator, which is why "eso" falls back to English. A blank shortcut, or one
  // of 65 characters, gives the default, while one of 64 is kept, and blanks around a real
  // shortcut stay. Unknown keys such as "theme" are ignored, yet a duplicate key inside an unknown
  // value still rejects the whole text.
  const std::vector<Case> cases = {
      {"{}", d},
      {R"({"zoom": 5})", with([](Prefs& p) { p.zoom = 1.6; })},
      {R"({"zoom": 0.1})", with([](Prefs& p) { p.zoom = 0.7; })},
      {R"({"zoom": -1e300})", with([](Prefs& p) { p.zoom = 0.7; })},
      {R"({"zoom": 1})", d},
      {R"({"zoom": 1.25, "language": "es"})", with([](Prefs& p) {
         p.zoom = 1.25;
         p.language = "es";
       })},
      {R"({"language": "fr"})", d},
      {R"({"language": "eso"})", d},
      {R"({"language": "en-ES"})", d},
      // A language tag with a region or in capitals is still Spanish.
      {R"({"language": "es-MX"})", with([](Prefs& p) { p.language = "es"; })},
      {R"({"language": "es_ES"})", with([](Prefs& p) { p.language = "es"; })},
      {R"({"language": "ES"})", with([](Prefs& p) { p.language = "es"; })},
      {R"({"quickShortcut": "   "})", d},
      {R"({"quickShortcut": "\u3000\t"})", d},
      {R"({"quickShortcut": " Control+K "})",
       with([](Prefs& p) { p.quick_shortcut = " Control+K "; })},
      {R"({"quickShortcut": ")" + long65 + "\"}", d},
      {R"({"quickShortcut": ")" + long64 + "\"}",
       with([&](Prefs& p) { p.quick_shortcut = long64; })},
      {R"({"theme": "dark", "zoom": 1.2})", with([](Prefs& p) { p.zoom = 1.2; })},
      {" \n{\"routines\": false}\n\t ", with([](Prefs& p) { p.routines = false; })},
      // Rejected whole: every field takes its default, the valid zoom included.
      {R"({"notifications": "yes", "zoom": 1.2})", d},
      {R"({"quickShortcut": null, "zoom": 1.2})", d},
      {R"({"zoom": null})", d},
      {R"({"zoom": 1e400, "routines": false})", d},
      {R"({"zoom": 1.2, "zoom": 1.3})", d},
      {R"({"a": {"b": 1, "b": 2}, "zoom": 1.2})", d},
      {R"([{"zoom": 1.2}])", d},
      {R"({"zoom": 1.2} {})", d},
      {R"({"zoom": 1.2} x)", d},
      {"\xEF\xBB\xBF{\"zoom\": 1.2}", d},
      {"{\"zoom\": 1.2, \"x\": \"\xFF\"}", d},
      {"{\"zoom\": 1.2} \xFF", d},
      {R"({"zoom": 1.2,})", d},
      {std::string(""), d},
  };
  TempDir dir;
  const fs::path file = dir.path / "settings.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(file, c.text);
    EXPECT_EQ(load(file), c.expect);
    EXPECT_EQ(read_file(file), c.text);  // loading never rewrites the file
  }
  // A missing file and no path at all both give the defaults and are not errors.
  EXPECT_EQ(load(dir.path / "missing.json"), d);
  EXPECT_EQ(load(std::nullopt), d);
}

TEST(Prefs, SettingsWriterIsByteExact) {
  struct Case {
    Prefs prefs;
    const char* text;
  };
  Prefs other;
  // A quote, a backslash and a letter outside ASCII: the first two must be escaped, the third is
  // written as plain UTF-8.
  other.quick_shortcut = "Control+\"Q\"\\ñ";
  other.notifications = false;
  other.routines = false;
  other.language = "es";
  other.zoom = 1.1;
  Prefs whole;
  whole.zoom = 0.7;
  // The expected texts fix the key order, the indent of two spaces, the missing newline at the end
  // and the decimal in 1.0, which a plain number format could shorten to 1.
  const Case cases[] = {
      {Prefs{},
       "{\n  \"quickShortcut\": \"Alt+Space\",\n  \"notifications\": true,\n  \"routines\": true,\n"
       "  \"language\": \"en\",\n  \"zoom\": 1.0\n}"},
      {other,
       "{\n  \"quickShortcut\": \"Control+\\\"Q\\\"\\\\ñ\",\n  \"notifications\": false,\n"
       "  \"routines\": false,\n  \"language\": \"es\",\n  \"zoom\": 1.1\n}"},
      {whole,
       "{\n  \"quickShortcut\": \"Alt+Space\",\n  \"notifications\": true,\n  \"routines\": true,\n"
       "  \"language\": \"en\",\n  \"zoom\": 0.7\n}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_settings(c.prefs), c.text);
    EXPECT_EQ(read_settings(c.text), c.prefs);
  }
  // Zoom steps of the menu read back as the same 64-bit value.
  for (double z = 0.7; z <= 1.6; z += 0.1) {
    Prefs p;
    p.zoom = z;
    EXPECT_EQ(read_settings(write_settings(p))->zoom, z);
  }
}

TEST(Prefs, StoreUpdateNormalisesAndRewritesThroughASibling) {
  TempDir dir;
  // Neither "deeper" nor "app" exists yet, so the first update has to create both folders.
  const fs::path file = dir.path / "deeper" / "app" / "settings.json";
  PrefsStore store(file, Prefs{});
  EXPECT_FALSE(fs::exists(file));  // nothing is written until the first change
  auto next = store.update([](Prefs& p) {
    p.zoom = 9;
    p.language = "de";
    p.notifications = false;
  });
  // update returns the value after normalising, 9 cut to 1.6 and "de" turned into "en", and both
  // the memory and the file hold that same value.
  EXPECT_EQ(next.zoom, 1.6);
  EXPECT_EQ(next.language, "en");
  EXPECT_EQ(store.get(), next);
  EXPECT_EQ(read_file(file), write_settings(next));
  // Only the file itself is left in the folder: the temporary sibling was renamed.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  // A folder that cannot be written keeps the change in memory.
  PrefsStore blocked(dir.path / "settings.json" / "x" / "settings.json", Prefs{});
  write_file(dir.path / "settings.json", "not a folder");
  EXPECT_FALSE(blocked.update([](Prefs& p) { p.routines = false; }).routines);
  EXPECT_FALSE(blocked.get().routines);

  // Without a path the store works in memory alone.
  PrefsStore memory(std::nullopt, Prefs{});
  EXPECT_EQ(memory.update([](Prefs& p) { p.language = "es"; }).language, "es");
}

// A settings file that is not a regular file (a pipe that no one writes, a link to an endless
// device) gives the defaults at once, and a change of preferences leaves it where it is.
TEST(Prefs, ASettingsFileThatIsNotARegularFileGivesTheDefaultsAndIsLeftAlone) {
  TempDir dir;
  const fs::path fifo = dir.path / "fifo.json", zero = dir.path / "zero.json",
                 large = dir.path / "large.json";
  // Opening a pipe for reading normally blocks until someone opens it for writing, so a plain read
  // of this file would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", zero);
  // Valid JSON made longer than the limit by blanks. Its language is "es", so a reader that
  // ignored the limit would return something other than the defaults.
  write_file(large, R"({"language":"es")" + std::string(SETTINGS_LIMIT, ' ') + "}");
  for (const fs::path& file : {fifo, zero, large}) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_EQ(load(file), normalize(Prefs{}));
    // The second way of loading, a separate read whose result is then interpreted, must agree with
    // load.
    EXPECT_EQ(from_stored(files::read_stored_waiting(file, SETTINGS_LIMIT, "prefs")),
              normalize(Prefs{}));
  }
  for (const fs::path& file : {fifo, zero}) {
    PrefsStore store(file, load(file));
    // The change holds in memory although the path is not a regular file.
    EXPECT_EQ(store.update([](Prefs& p) { p.language = "es"; }).language, "es");
  }
  // Renaming a finished file over either path would succeed and replace the pipe or the link, so
  // their types are checked after the update.
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_symlink(zero));
}

TEST(Prefs, ConfigFolderFollowsXdg) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  // Copied because the setenv calls below may invalidate the pointer from getenv. Afterwards
  // old_xdg only tells an unset variable from an empty one.
  std::string saved = old_xdg ? old_xdg : "";
  ::setenv("XDG_CONFIG_HOME", "/x/conf", 1);
  EXPECT_EQ(config_folder("app.id"), fs::path("/x/conf/app.id"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  // A relative value is ignored, and the folder falls back to one under .config.
  ASSERT_TRUE(config_folder("app.id"));
  EXPECT_EQ(config_folder("app.id")->filename(), "app.id");
  EXPECT_NE(config_folder("app.id")->string().find(".config"), std::string::npos);
  if (old_xdg)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

// "set_prefs" through the command table with the fake backend.
struct PrefsHarness {
  TempDir dir;
  // Only the path is prepared. The file does not exist at first, so its presence later proves that
  // a command wrote it.
  fs::path file = dir.path / "settings.json";
  std::shared_ptr<shell::fake::FakeBackend> backend = std::make_shared<shell::fake::FakeBackend>();
  shell::Builder builder{shell::AppConfig{"app.velmora.test", {}, false}, backend};
  shell::App app = builder.app();
  shell::fake::FakePage page;
  std::vector<std::string> log;

  ipc::Registry commands;

  // `shortcuts`: whether a change of shortcut is registered (else every text is taken).
  explicit PrefsHarness(bool shortcuts = true) {
    // The handler looks into commands when a call arrives, not now, so the registration at the end
    // of this constructor is still seen.
    builder.on_invoke([this](shell::App& a, shell::Invocation& inv) {
      return lib::invoke_dispatch(commands, a, inv);
    });
    page = backend->load_page(app.core(), "main");
    app.manage(std::make_shared<PrefsStore>(file, Prefs{}));
    Effects effects;
    if (shortcuts) {
      effects.apply_shortcut = [this](const shell::App&,
                                      const std::string& next) -> std::optional<std::string> {
        // Reads the store from inside the effect, so the log shows the value held at that moment.
        // An old shortcut on the left proves that registration comes before the store is changed.
        log.push_back("shortcut " + app.get<PrefsStore>()->get().quick_shortcut + " -> " + next);
        // A returned text is the error that set_prefs answers with; nullopt means that the
        // shortcut was registered.
        if (next == "nonsense") return "invalid_shortcut";
        if (next == "Control+Taken") return "shortcut_unavailable";
        return std::nullopt;
      };
    }
    effects.relabel = [this](const shell::App&) { log.push_back("relabel"); };
    register_commands(commands, std::move(effects));
  }
  shell::Answer set(Json patch) {
    return backend->call(app.core(), page, "set_prefs", {{"patch", patch}});
  }
};

TEST(Prefs, SetPrefsAppliesSavesAndRebuildsOnLanguageChange) {
  PrefsHarness h;
  // A patch that changes nothing (the page telling its language at start) writes no file.
  for (Json same : {Json::object(), Json{{"language", "en"}}, Json{{"language", "fr"}},
                    Json{{"notifications", true}, {"quickShortcut", "Alt+Space"}}}) {
    auto answer = h.set(same);
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, to_json(Prefs{}));
  }
  EXPECT_FALSE(fs::exists(h.file));
  EXPECT_TRUE(h.log.empty());

  // Null for a field means leave it alone, and unknown keys are ignored, so only the language
  // changes here.
  auto answer = h.set({{"language", "es"}, {"routines", nullptr}, {"zoom", 1.5}, {"other", 1}});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value["language"], "es");
  EXPECT_EQ(answer.value["zoom"], 1.0);  // the zoom cannot be patched
  EXPECT_EQ(answer.value["routines"], true);
  // One entry: the labels are rebuilt once, and no shortcut is registered because the patch has
  // none.
  EXPECT_EQ(h.log, (std::vector<std::string>{"relabel"}));
  EXPECT_NE(read_file(h.file).find("\"language\": \"es\""), std::string::npos);

  h.log.clear();
  answer = h.set({{"language", "de"}});  // stored as "en": a change back rebuilds
  EXPECT_EQ(answer.value["language"], "en");
  EXPECT_EQ(h.log, (std::vector<std::string>{"relabel"}));
  h.log.clear();
  // The time is kept as well as the content, because rewriting the same bytes would leave the
  // content equal and still count as a write.
  const auto written = fs::last_write_time(h.file);
  const std::string content = read_file(h.file);
  answer = h.set({{"language", "fr"}});  // "en" again: nothing to rebuild, nothing to write
  EXPECT_TRUE(h.log.empty());
  EXPECT_EQ(read_file(h.file), content);
  EXPECT_EQ(fs::last_write_time(h.file), written);
}

TEST(Prefs, SetPrefsShortcutRules) {
  PrefsHarness h;
  // A failed registration applies nothing and saves nothing.
  for (const char* bad : {"nonsense", "Control+Taken"}) {
    // The patch also carries a valid change, to show that a refused shortcut holds back the whole
    // patch and not just its own field.
    auto answer = h.set({{"quickShortcut", bad}, {"notifications", false}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value,
              std::string(bad) == "nonsense" ? "invalid_shortcut" : "shortcut_unavailable");
  }
  EXPECT_TRUE(h.app.get<PrefsStore>()->get().notifications);
  EXPECT_FALSE(fs::exists(h.file));

  // The current shortcut is not registered again; the other change applies.
  h.log.clear();
  auto answer = h.set({{"quickShortcut", "Alt+Space"}, {"notifications", false}});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value["notifications"], false);
  // An empty log means that the effect was not called. Registering the shortcut that is already
  // held could fail as taken.
  EXPECT_TRUE(h.log.empty());

  answer = h.set({{"quickShortcut", "Control+Shift+K"}});
  EXPECT_EQ(answer.value["quickShortcut"], "Control+Shift+K");
  EXPECT_EQ(h.log, (std::vector<std::string>{"shortcut Alt+Space -> Control+Shift+K"}));

  // A text that normalising would replace is refused, with or without shortcut registration.
  PrefsHarness plain(false);
  for (auto* harness : {&h, &plain}) {
    // Normalising would turn the blank text and the one of 65 characters into the default
    // shortcut, and the caller would get a shortcut it never asked for.
    for (const std::string& replaced : {std::string("  "), std::string(65, 'K')}) {
      auto refused = harness->set({{"quickShortcut", replaced}});
      EXPECT_FALSE(refused.ok);
      EXPECT_EQ(refused.value, "invalid_shortcut");
    }
  }
  EXPECT_EQ(h.app.get<PrefsStore>()->get().quick_shortcut, "Control+Shift+K");
}

TEST(Prefs, SetPrefsRefusesAPatchOfWrongTypes) {
  PrefsHarness h;
  // A null patch or a missing one is an error, unlike a null field inside a patch, which means no
  // change.
  const char* bad[] = {R"({"patch": {"notifications": "yes"}})",
                       R"({"patch": {"language": 1}})",
                       R"({"patch": {"quickShortcut": true}})",
                       R"({"patch": "x"})",
                       R"({"patch": null})",
                       R"({})"};
  for (const char* args : bad) {
    SCOPED_TRACE(args);
    auto answer = h.backend->call(h.app.core(), h.page, "set_prefs", *json::parse(args).value);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.value.get<std::string>().find("invalid args `patch`"), std::string::npos)
        << answer.value;
  }
  // None of the refused calls reached the point of saving.
  EXPECT_FALSE(fs::exists(h.file));
}

}  // namespace
}  // namespace velmora::prefs
