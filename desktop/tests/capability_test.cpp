#include "context/capability.hpp"

#include <gtest/gtest.h>

#include <map>

namespace velmora::context::capability {
namespace {

shell::Invocation call(std::string command, std::string label = "main", bool app_page = true,
                       Json args = Json::object()) {
  shell::Invocation inv;
  inv.command = std::move(command);
  inv.window_label = std::move(label);
  inv.from_app_page = app_page;
  inv.body = std::move(args);
  return inv;
}

TEST(Capability, PageOperationsAreAdmittedToBothWindows) {
  // Every shell operation the front end calls.
  const char* used[] = {
      "shell:event.listen",
      "shell:event.unlisten",
      "shell:window.start_dragging",
      "shell:window.toggle_maximize",
      "shell:resources.close",
      "shell:opener.reveal_items",
      "shell:autostart.is_enabled",
      "shell:autostart.enable",
      "shell:autostart.disable",
      "shell:updater.check",
      "shell:updater.download_and_install",
      "shell:process.restart",
  };
  for (const char* command : used) {
    for (const char* label : {"main", "quick"}) {
      EXPECT_TRUE(admits(call(command, label))) << command << " from " << label;
    }
  }
  EXPECT_TRUE(admits(call("shell:opener.open_url", "quick", true, {{"url", "https://x.test/"}})));
}

TEST(Capability, RefusedCalls) {
  struct Case {
    const char* command;
    const char* label;
    bool app_page;
    const char* why;
  };
  const Case cases[] = {
      {"shell:process.exit", "main", true, "exit is not granted"},
      {"shell:opener.open_path", "main", true, "opening a local path is not granted"},
      {"shell:opener.open_path", "quick", true, "from either window"},
      {"shell:dialog.open", "main", true, "dialogs are the native side's"},
      {"shell:notification.notify", "main", true, "notifications too"},
      {"shell:global_shortcut.register", "main", true, "and shortcuts"},
      {"shell:deep_link.get_current", "main", true, "and deep links"},
      {"shell:window_state.save_window_state", "main", true, "and window state"},
      {"shell:window.close", "main", true, "not a default window command"},
      {"shell:window.set_title", "main", true, "setters are not granted"},
      {"shell:webview.create_webview", "main", true, "no web view creation"},
      {"shell:event.listen", "browser-t1", true, "another window"},
      {"shell:event.listen", "settings", true, "another window"},
      {"shell:event.listen", "", true, "an unknown window"},
      {"shell:event.listen", "main", false, "a page of another origin"},
      {"shell:process.restart", "quick", false, "a page of another origin"},
      {"shell:window.start_dragging ", "main", true, "names match exactly"},
      {"shell:Window.start_dragging", "main", true, "names match exactly"},
      {"shell:", "main", true, "no command"},
      {"app_info", "main", true, "the program's own commands are not the authority's"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(admits(call(c.command, c.label, c.app_page))) << c.command << ": " << c.why;
  }
  EXPECT_EQ(refusal(call("shell:process.exit")),
            "command shell:process.exit not allowed for this page");
}

TEST(Capability, OpenerUrlScope) {
  struct Case {
    Json args;
    bool admitted;
  };
  const Case cases[] = {
      {{{"url", "https://velmora.app/pricing"}}, true},
      {{{"url", "http://localhost:3000/"}}, true},
      {{{"url", "mailto:team@velmora.app"}}, true},
      {{{"url", "tel:+34600000000"}}, true},
      {{{"url", "https://"}}, true},
      {{{"url", "file:///etc/passwd"}}, false},
      {{{"url", "javascript:alert(1)"}}, false},
      {{{"url", "ftp://example.com/"}}, false},
      {{{"url", "app://localhost/"}}, false},
      {{{"url", "smb://server/share"}}, false},
      {{{"url", " https://velmora.app"}}, false},
      {{{"url", "httpss://velmora.app"}}, false},
      {{{"url", "https:velmora.app"}}, false},
      {{{"url", ""}}, false},
      {{{"url", 5}}, false},
      {Json::object(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(admits(call("shell:opener.open_url", "main", true, c.args)), c.admitted)
        << c.args.dump();
  }
  EXPECT_FALSE(
      admits(call("shell:opener.open_url", "browser-t1", true, {{"url", "https://velmora.app/"}})));
  EXPECT_NE(
      refusal(call("shell:opener.open_url", "main", true, {{"url", "file:///"}})).find("scope"),
      std::string::npos);
}

TEST(Capability, GrantSetByArea) {
  std::map<std::string, int> areas;
  for (auto command : desktop().commands) {
    ASSERT_TRUE(governs(command)) << command;
    const auto dot = command.find('.');
    ASSERT_NE(dot, std::string_view::npos) << command;
    ++areas[std::string(command.substr(6, dot - 6))];
  }
  const std::map<std::string, int> expected = {
      {"app", 8},       {"event", 4},   {"image", 5},   {"menu", 22},   {"path", 8},
      {"resources", 1}, {"tray", 12},   {"webview", 4}, {"window", 29}, {"autostart", 3},
      {"opener", 2},    {"process", 1}, {"updater", 4},
  };
  EXPECT_EQ(areas, expected);
  EXPECT_FALSE(governs("app_info"));
  EXPECT_TRUE(governs("shell:anything"));
}

}  // namespace
}  // namespace velmora::context::capability
