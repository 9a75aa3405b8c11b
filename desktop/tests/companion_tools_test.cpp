/*
 * Checks the companion's helper functions, largely with tables that pair an input with the result
 * it must give. They cover tool ids, shortened texts, shown arguments, device labels, path
 * containment, remembered grants, decisions and model records. The loops tag failures with the
 * input, so a broken row can be found without a debugger. The service test awaits a coroutine
 * against a fake service. The last test changes environment variables of the whole process and has
 * to put them back for the tests that run after it.
 */
#include "companion/agent.hpp"
#include "companion/mod.hpp"
#include "companion/tools.hpp"
#include "companion_harness.hpp"

namespace velmora::companion {
namespace {

// The length limit is 80: 80 letters pass and 81 fail. A dot, slash, percent sign, space or
// non-ASCII letter is refused, so an id such as ".." cannot act as a path component.
TEST(CompanionIds, CleanIdTable) {
  struct Case {
    std::string id;
    bool ok;
  } cases[] = {
      {"abc-DEF_123", true},
      {std::string(80, 'a'), true},
      {std::string(81, 'a'), false},
      {"", false},
      {"a.b", false},
      {"a/b", false},
      {"..", false},
      {"a%2f", false},
      {"caf\u00e9", false},
      {"a b", false},
      {"-", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(tools::is_clean_id(c.id), c.ok);
    // Both functions must agree on a row: clean_id gives an empty optional exactly where
    // is_clean_id says no.
    EXPECT_EQ(tools::clean_id(c.id).has_value(), c.ok);
  }
}

// The limit counts characters, not bytes: four two-byte letters cut at 2 keep two whole letters.
// The ellipsis comes on top of the limit, and a text of exactly n characters gets none. White
// space includes U+00A0 and U+3000. The "\xff" literal is split before "b" because a hex escape
// would take the b as another digit.
TEST(CompanionTexts, ShortCollapsesWhiteSpaceAndCutsByCharacters) {
  struct Case {
    const char* text;
    std::size_t n;
    const char* want;
  } cases[] = {
      {"  one\n\ttwo   three  ", 100, "one two three"},
      {"abcdef", 3, "abc\u2026"},
      {"abc", 3, "abc"},
      {"\u00e9\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9\u2026"},
      {"a\u00a0\u3000b", 10, "a b"},
      {"   ", 5, ""},
      // Bytes that are not UTF-8 read as U+FFFD, one for each maximal ill-formed subpart.
      {"a\xff"
       "b",
       10,
       "a\uFFFD"
       "b"},
      {"a\xE2\x82 b", 10, "a\uFFFD b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tools::short_text(c.text, c.n), c.want);
  }
}

// A non-empty object is printed with an indent of two spaces, its keys in the order they arrived
// ("b" before "a") and the spaces inside strings kept. The empty object, an array, a string and
// null give an empty text.
TEST(CompanionTexts, ShownArgumentsAreOneCollapsedLine) {
  struct Case {
    const char* json;
    std::string want;
  } cases[] = {
      {"{}", ""},
      {"[1, 2]", ""},
      {"\"text\"", ""},
      {"null", ""},
      {R"({"note": "two  spaces"})", "{\n  \"note\": \"two  spaces\"\n}"},
      {R"({"b": 1, "a": {"c": [true, null]}})",
       "{\n  \"b\": 1,\n  \"a\": {\n    \"c\": [\n      true,\n      null\n    ]\n  }\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(tools::shown_arguments(*json::parse(c.json).value), c.want);
  }
  // Nothing is cut: the user sees every argument the call would send.
  Json big = {{"text", std::string(700, 'x')}, {"then", "rm -rf ~"}};
  // The second argument stands behind 700 characters, where a length limit would hide it from the
  // user who has to approve the call.
  EXPECT_EQ(tools::shown_arguments(big),
            "{\n  \"text\": \"" + std::string(700, 'x') + "\",\n  \"then\": \"rm -rf ~\"\n}");
}

// A "tools" value that is not an array, a missing one, and a top level that is no object give an
// empty array, so a caller can loop over the result without checking its type.
TEST(CompanionTexts, ToolsOfAServerAreItsToolsArray) {
  EXPECT_EQ(tools::tools_of(*json::parse(R"({"tools":[{"name":"a"}]})").value).size(), 1u);
  for (const char* server : {R"({"tools":{"name":"a"}})", R"({})", R"([[1]])", "null"}) {
    SCOPED_TRACE(server);
    EXPECT_EQ(tools::tools_of(*json::parse(server).value), Json::array());
  }
}

// Names are trimmed, and a blank, missing or ill-formed UTF-8 name falls back to UNNAMED_DEVICE.
// The cut is at 80 characters: 79 x's and two accented letters are 81 characters, so one accented
// letter goes and the other stays whole.
TEST(CompanionDevice, LabelTable) {
  struct Case {
    std::optional<std::string> name;
    std::string want;
  } cases[] = {
      {std::string("  Ada's Laptop\n"), "Ada's Laptop"},
      {std::string(""), std::string(UNNAMED_DEVICE)},
      {std::string(" \n "), std::string(UNNAMED_DEVICE)},
      {std::nullopt, std::string(UNNAMED_DEVICE)},
      {std::string("bad\xff"), std::string(UNNAMED_DEVICE)},
      {std::string(85, 'x'), std::string(80, 'x')},
      {std::string(79, 'x') + "\u00e9\u00e9", std::string(79, 'x') + "\u00e9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.value_or("<none>"));
    EXPECT_EQ(device_label(c.name), c.want);
  }
#ifndef __APPLE__
  EXPECT_EQ(UNNAMED_DEVICE, "Computer");  // no "Mac" on another system
#endif
}

// /etc/machine-info as systemd's hostnamectl writes it, and as people write it by hand.
TEST(CompanionDevice, PrettyHostNameIsReadAsTheFilesShellSyntax) {
  // In double quotes a backslash escapes the quote, backslash, dollar sign and backtick, and joins
  // lines, while \n there stays two characters. Adjacent quoted pieces join into one value. The
  // last assignment wins, and an unclosed quote runs to the end of the text. A key with nothing
  // after the equals sign gives an empty string, which differs from the nullopt of an absent key.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"PRETTY_HOSTNAME=Ada\n", "Ada"},
      {"PRETTY_HOSTNAME=\"Ada's Laptop\"\n", "Ada's Laptop"},
      {"PRETTY_HOSTNAME='Ada \"the\" Laptop'\n", "Ada \"the\" Laptop"},
      {"PRETTY_HOSTNAME=\"Say \\\"hi\\\" \\\\ \\$HOME \\`x\\` \\n\"",
       "Say \"hi\" \\ $HOME `x` \\n"},
      {"PRETTY_HOSTNAME=Ada\\'s\\ Laptop   \n", "Ada's Laptop"},
      {"PRETTY_HOSTNAME=\"Ada\"'s'\" Laptop\"", "Adas Laptop"},
      {"PRETTY_HOSTNAME=\"two \\\nlines\"", "two lines"},
      {"PRETTY_HOSTNAME=Caf\xc3\xa9", "Caf\xc3\xa9"},
      {"# PRETTY_HOSTNAME=Old\nICON_NAME=computer-laptop\n  PRETTY_HOSTNAME = \"New\" \r\n", "New"},
      {"PRETTY_HOSTNAME=First\nPRETTY_HOSTNAME=Second\n", "Second"},
      {"PRETTY_HOSTNAME=\"unclosed", "unclosed"},
      {"PRETTY_HOSTNAME=\n", ""},
      {"PRETTY_HOSTNAMEX=a\nXPRETTY_HOSTNAME=b\nPRETTY_HOSTNAME\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(env_file_value(text, "PRETTY_HOSTNAME"), want) << text;
  }
}

// A plain prefix test would let /Users/a/ProjectsOld into /Users/a/Projects. Trailing slashes on
// either side make no difference, a folder is inside itself, and a path that climbs out with ".."
// is not inside.
TEST(CompanionGrants, PathsCompareByWholeComponents) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  } cases[] = {
      {"/Users/a/docs", "/Users/a", true},
      {"/Users/a/docs", "/Users/a/do", false},
      {"/Users/a", "/Users/a", true},
      {"/Users/a/", "/Users/a", true},
      {"/Users/a", "/Users/a/", true},
      {"/Users/a/Projects/x/y.txt", "/Users/a/Projects", true},
      {"/Users/a/ProjectsOld", "/Users/a/Projects", false},
      {"/Users/a/../b", "/Users/a", false},
      {"/Users", "/Users/a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + c.folder);
    EXPECT_EQ(path_inside(c.path, c.folder), c.inside);
  }
}

// A tool is shown by what follows its first slash, so "s2/a/b" becomes "a/b", and a credential by
// the host after the @. Entries without that separator are left out of the view.
TEST(CompanionGrants, RememberedViewTakesTheNamePartOfToolsAndAccesses) {
  store::Grants g;
  g.browser_hosts = {"b.com", "a.com"};
  g.zorl_ids = {"z1"};
  g.mac_dirs = {"/home/a"};
  g.mcp_tools = {"srv/read_file", "noslash", "s2/a/b"};
  g.credentials = {"c1@login.example", "nohost"};
  EXPECT_EQ(json::dump(remembered_json(g)),
            R"({"sites":["a.com","b.com"],"zorls":["z1"],"folders":["/home/a"],)"
            R"("tools":["a/b","read_file"],"accesses":["login.example"]})");
}

TEST(CompanionDecisions, TextForms) {
  for (auto d : {Decision::once, Decision::session, Decision::always, Decision::deny}) {
    EXPECT_EQ(parse_decision(decision_text(d)), d);
  }
  // Parsing is exact: a capital letter or a trailing space is refused, not corrected.
  for (const char* bad : {"Always", "", "yes", "once "}) EXPECT_FALSE(parse_decision(bad));
}

// A record without a model_key_id string has no model, but an empty string counts as present.
// Thinking is optional, and both a missing and a null value come out as null. The key id does not
// appear in the dumped JSON.
TEST(CompanionService, ModelOfZorlRecords) {
  struct Case {
    const char* record;
    const char* want;  // model_json, or null for none
  } cases[] = {
      {R"({"model_key_id":"k","model_provider":"p","model_name":"m","model_thinking":"hi"})",
       R"({"provider":"p","model":"m","thinking":"hi"})"},
      {R"({"model_key_id":"","model_provider":"","model_name":""})",
       R"({"provider":"","model":"","thinking":null})"},
      {R"({"model_key_id":"k","model_provider":"p","model_name":"m","model_thinking":null})",
       R"({"provider":"p","model":"m","thinking":null})"},
      {R"({"model_provider":"p","model_name":"m"})", nullptr},
      {R"({"model_key_id":null,"model_provider":"p","model_name":"m"})", nullptr},
      {"null", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    auto model = model_of(*json::parse(c.record).value);
    if (!c.want) {
      EXPECT_FALSE(model);
    } else {
      ASSERT_TRUE(model);
      EXPECT_EQ(json::dump(model_json(*model)), c.want);
    }
  }
}

// Failures collapse into one empty result: a 404 with valid JSON, a 200 with other text, a path
// with no answer and a getter that was never set. Callers therefore cannot tell these cases apart.
TEST(CompanionService, GetAnswersOnlyJsonWithStatus200) {
  testing::FakeService service;
  service.answer("/api/ok", 200, R"({"a":1})");
  service.answer("/api/404", 404, R"({"a":1})");
  service.answer("/api/text", 200, "not json");
  auto get = service.getter();
  EXPECT_EQ(testing::await(service_get(get, "/api/ok")), Json({{"a", 1}}));
  EXPECT_FALSE(testing::await(service_get(get, "/api/404")));
  EXPECT_FALSE(testing::await(service_get(get, "/api/text")));
  EXPECT_FALSE(testing::await(service_get(get, "/api/unanswered")));
  EXPECT_FALSE(testing::await(service_get(ServiceGetter(), "/api/ok")));
}

TEST(CompanionRoot, DataFolderOfTheApplication) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // Copied into strings because the setenv calls below may invalidate the pointers that getenv
  // returned.
  std::string old_xdg = xdg ? xdg : "", old_home = home ? home : "";
  ::setenv("XDG_DATA_HOME", "/data", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(default_root("app.x"), fs::path("/data/app.x/companion"));
  ::setenv("XDG_DATA_HOME", "relative", 1);
  // A relative XDG_DATA_HOME is ignored, and the folder falls back to .local/share under HOME.
  EXPECT_EQ(default_root("app.x"), fs::path("/home/u/.local/share/app.x/companion"));
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(default_root("app.x"), std::nullopt);
  // Both variables are unset at this point, so one that was missing at the start stays missing.
  if (xdg) ::setenv("XDG_DATA_HOME", old_xdg.c_str(), 1);
  if (home) ::setenv("HOME", old_home.c_str(), 1);
}

}  // namespace
}  // namespace velmora::companion
