/*
 * Checks the building blocks of the menu, tray, shortcuts and quick window by calling their
 * functions directly, without starting a program. Most tests compare results with tables of
 * expected values, and small helpers flatten a menu into lists so that a whole layout can be
 * compared at once. Two tests need more than return values: one follows the set of registered
 * shortcuts in a fake through a series of changes, so its steps depend on their order, and one
 * creates real files and a link in a temporary folder to search a path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "context/icon.hpp"
#include "menu/layout.hpp"
#include "quick/quick.hpp"
#include "quick/shortcut.hpp"
#include "shell/fake/plugins.hpp"
#include "tray/texts.hpp"
#include "tray/tray.hpp"

namespace velmora {
namespace {

// Looks one level down, at the direct children of each top menu, and skips separators and standard
// items. The pointers lead into the given menu, so it must outlive the result.
std::vector<const shell::MenuItem*> items_of(const shell::Menu& menu) {
  std::vector<const shell::MenuItem*> out;
  for (const auto& sub : menu) {
    for (const auto& item : sub.children) {
      if (item.kind == shell::MenuItem::Kind::item) out.push_back(&item);
    }
  }
  return out;
}

// What a submenu holds, one text per entry: an item's id, a standard item's label (its own
// text where the system gives none), "-" for a separator.
std::vector<std::string> entries(const shell::MenuItem& submenu) {
  std::vector<std::string> out;
  for (const auto& item : submenu.children) {
    switch (item.kind) {
      case shell::MenuItem::Kind::item:
        out.push_back(item.id);
        break;
      case shell::MenuItem::Kind::separator:
        out.push_back("-");
        break;
      // Standard items end up here. The placeholder makes a missing label visible in the
      // comparison, so a text given where the system should supply its own fails the test.
      default:
        out.push_back(item.label.empty() ? "(system)" : item.label);
    }
  }
  return out;
}

std::vector<std::string> titles(const shell::Menu& menu) {
  std::vector<std::string> out;
  for (const auto& sub : menu) out.push_back(sub.label);
  return out;
}

using Texts = std::vector<std::string>;

TEST(Menu, TheMacLayoutHasTheApplicationAndWindowMenus) {
  // "fr", the empty text and the upper-case "EN" must all give the English menu, so an unknown
  // language never leaves labels blank.
  for (const char* lang : {"en", "fr", "", "EN", "es"}) {
    bool es = std::string(lang) == "es";
    auto menu = menu::build_menu(lang, "macos");
    EXPECT_EQ(titles(menu),
              es ? (Texts{"Velmora", "Archivo", "Edición", "Visualización", "Ventana", "Ayuda"})
                 : (Texts{"Velmora", "File", "Edit", "View", "Window", "Help"}));
    for (const auto* item : items_of(menu)) {
      // Covers the items that no list below names, in both languages.
      EXPECT_FALSE(item->label.empty()) << item->id;
      if (item->id == "cmd:show-main") {
        EXPECT_EQ(item->label, "Velmora");
      }
      if (item->id == "nav:/settings/providers") {
        EXPECT_EQ(item->label, es ? "Ajustes\u2026" : "Settings\u2026");
      }
    }
  }
  // The labels are compared in Spanish because a forgotten translation would show up as an English
  // word.
  auto es = menu::build_menu("es", "macos");
  // About, then Services, Hide, Hide Others and Show All (the system's alone), then Quit.
  EXPECT_EQ(entries(es[0]),
            (Texts{"Acerca de Velmora", "-", "nav:/settings/providers", "-", "(system)", "-",
                   "(system)", "(system)", "(system)", "-", "Salir"}));
  EXPECT_EQ(entries(es[1]),
            (Texts{"cmd:new-zorl", "cmd:import-pack", "-", "cmd:quick", "-", "Cerrar la ventana"}));
  EXPECT_EQ(entries(es[2]),
            (Texts{"Deshacer", "Rehacer", "-", "Cortar", "Copiar", "Pegar", "Seleccionar todo"}));
  EXPECT_EQ(entries(es[4]), (Texts{"Minimizar", "Maximizar", "-", "cmd:show-main", "(system)"}));
}

TEST(Menu, TheLinuxLayoutKeepsQuitSettingsAndAboutWhereLinuxProgramsDo) {
  auto en = menu::build_menu("en", "linux");
  EXPECT_EQ(titles(en), (Texts{"File", "Edit", "View", "Help"}));
  EXPECT_EQ(entries(en[0]), (Texts{"cmd:new-zorl", "cmd:import-pack", "-", "cmd:quick", "-",
                                   "Close Window", "-", "Quit"}));
  EXPECT_EQ(entries(en[1]), (Texts{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All", "-",
                                   "nav:/settings/providers"}));
  EXPECT_EQ(entries(en[3]), (Texts{"url:site", "cmd:feedback", "-", "nav:/legal/terms",
                                   "nav:/legal/privacy", "-", "About Velmora"}));
  // A reference into the menu, valid as long as that menu lives. Settings has to be the last entry
  // of Edit here.
  const auto& settings = en[1].children.back();
  EXPECT_EQ(settings.label, "Settings\u2026");
  EXPECT_EQ(settings.accelerator, "CmdOrCtrl+,");
  auto es = menu::build_menu("es", "linux");
  EXPECT_EQ(titles(es), (Texts{"Archivo", "Edición", "Visualización", "Ayuda"}));
  // The Spanish wording depends on the platform: "Preferencias" here, "Ajustes" in the macOS
  // layout. English uses "Settings" for both.
  EXPECT_EQ(es[1].children.back().label, "Preferencias\u2026");
  EXPECT_EQ(es[3].children.back().label, "Acerca de Velmora");

  // The same items of the program's own, but the Window menu's, whose window has the menu bar.
  auto own_ids = [](const shell::Menu& menu) {
    std::set<std::string> out;
    for (const auto* item : items_of(menu)) out.insert(item->id);
    return out;
  };
  auto mac = own_ids(menu::build_menu("en", "macos"));
  // Taken out before comparing, as the Linux layout has no Window menu. Any other item added to
  // one platform alone makes the test fail.
  mac.erase("cmd:show-main");
  EXPECT_EQ(own_ids(en), mac);
}

TEST(Menu, IdsAndAcceleratorsOfTheViewMenu) {
  for (const char* platform : {"macos", "linux"}) {
    auto menu = menu::build_menu("en", platform);
    // The application menu comes first on macOS and moves View to index 3; without it View is at
    // 2.
    const auto& view = menu[std::string(platform) == "macos" ? 3 : 2];
    // Pairs in menu order, so that the comparison covers the sequence as well as each id with its
    // keys. Separators and standard items are left out.
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& item : view.children) {
      if (item.kind == shell::MenuItem::Kind::item) got.emplace_back(item.id, item.accelerator);
    }
    std::vector<std::pair<std::string, std::string>> want = {
        {"cmd:palette", "CmdOrCtrl+K"},
        {"nav:/", "CmdOrCtrl+1"},
        {"nav:/files", "CmdOrCtrl+2"},
        {"nav:/skill-hub", "CmdOrCtrl+3"},
        {"nav:/skill-hub?tab=skills", "CmdOrCtrl+4"},
        {"nav:/browser", "CmdOrCtrl+5"},
        {"cmd:sidebar", "CmdOrCtrl+Alt+S"},
        {"cmd:theme", "CmdOrCtrl+Shift+L"},
        {"cmd:zoom-in", "CmdOrCtrl+="},
        {"cmd:zoom-out", "CmdOrCtrl+-"},
        {"cmd:zoom-reset", "CmdOrCtrl+0"},
    };
    EXPECT_EQ(got, want) << platform;
  }
}

TEST(Menu, ZoomStepsSnapToTenthsWithinBounds) {
  // A value between tenths lands on a tenth: 1.25 goes up to 1.4 and down to 1.2. Values outside
  // the bounds are pulled in: 0.2 plus 0.1 gives 0.7, and 9.0 less 0.1 gives 1.6.
  struct Case {
    double from, step, to;
  } cases[] = {{1.6, 0.1, 1.6}, {0.7, -0.1, 0.7}, {1.25, 0.1, 1.4}, {1.25, -0.1, 1.2},
               {1.0, 0.1, 1.1}, {0.2, 0.1, 0.7},  {9.0, -0.1, 1.6}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(menu::zoom_step(c.from, c.step), c.to) << c.from;
  // Each result is the next input, as when a user zooms repeatedly: 1.1, 1.2, 1.3.
  double z = 1.0;
  for (int i = 0; i < 3; ++i) z = menu::zoom_step(z, 0.1);
  EXPECT_DOUBLE_EQ(z, 1.3);
}

TEST(Tray, StatusTextTitleAndBadge) {
  // Waiting outranks working in the title: 2 and 3 give the 3 with an exclamation mark, while 2
  // and 0 give a plain 2. The status line names both counts and leaves out one that is zero.
  struct Case {
    const char* lang;
    std::uint64_t working, waiting;
    const char* status;
    const char* title;
  } cases[] = {
      {"en", 0, 0, "All quiet", ""},
      {"es", 0, 0, "Todo en calma", ""},
      {"en", 2, 0, "2 working", "\u25CF2"},
      {"en", 0, 3, "3 waiting for you", "\u25CF3!"},
      {"en", 2, 3, "2 working \u00B7 3 waiting for you", "\u25CF3!"},
      {"es", 2, 3, "2 en marcha \u00B7 3 esperan por ti", "\u25CF3!"},
      {"es", 1, 0, "1 en marcha", "\u25CF1"},
      {"en", 0, 1, "1 waiting for you", "\u25CF1!"},
  };
  for (const auto& c : cases) {
    auto text = tray::tray_title(c.lang, c.working, c.waiting);
    EXPECT_EQ(text.status, c.status);
    EXPECT_EQ(text.title, c.title);
  }
  // Zero means no badge at all, not a badge that reads 0.
  EXPECT_EQ(tray::badge_for(0), std::nullopt);
  EXPECT_EQ(tray::badge_for(3), 3u);
  EXPECT_EQ(tray::tray_label("es", "quick"), "Tarea r\u00E1pida\u2026");
  // The status entry has no fixed label, since its text is made from the counts.
  EXPECT_EQ(tray::tray_label("en", "status"), "");
}

TEST(Shortcut, ParseAndFormat) {
  // The stored form, the form people read on Linux, and the portal's preferred trigger.
  struct Case {
    const char* text;
    const char* formatted;  // null: does not parse
    const char* displayed;
    const char* trigger;
  } cases[] = {
      {"Alt+Space", "Alt+Space", "Alt+Space", "ALT+space"},
      {"CmdOrCtrl+Shift+k", "Control+Shift+K", "Ctrl+Shift+K", "CTRL+SHIFT+k"},
      {"shift+alt+ctrl+cmd+F5", "Control+Alt+Shift+Command+F5", "Ctrl+Alt+Shift+Super+F5",
       "CTRL+ALT+SHIFT+LOGO+F5"},
      {"Super+Enter", "Command+Enter", "Super+Enter", "LOGO+Return"},
      {"Ctrl+=", "Control+=", "Ctrl+=", "CTRL+equal"},
      {"Alt+\\", "Alt+\\", "Alt+\\", "ALT+backslash"},
      {"Space", "Space", "Space", "space"},
      {"Alt+", nullptr},
      {"Alt+Space+K", nullptr},
      {"Hyper+K", nullptr},
      {"", nullptr},
      {"Alt+F25", nullptr},
  };
  for (const auto& c : cases) {
    auto s = shell::parse_shortcut(c.text);
    // The rejected rows are a missing key, two keys, an unknown modifier, an empty text and a
    // function key out of range. This branch never reads their null fields.
    if (!c.formatted) {
      EXPECT_FALSE(s) << c.text;
    } else {
      ASSERT_TRUE(s) << c.text;
      EXPECT_EQ(shell::format_shortcut(*s), c.formatted);
      EXPECT_EQ(shell::display_shortcut(*s), c.displayed);
      EXPECT_EQ(shell::xdg_trigger(*s), c.trigger);
    }
  }
}

TEST(Shortcut, TheCommandToBindIsTheShortNameWhenThePathFindsThisProgram) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(testing::TempDir()) / "velmora-quick-command";
  // Clears what an interrupted run may have left; an existing link would make its creation below
  // throw.
  fs::remove_all(root);
  fs::create_directories(root / "bin");
  // The space in this folder name is what forces the quotes in the long form of the command.
  fs::create_directories(root / "lib velmora");
  const fs::path program = root / "lib velmora" / "velmora";
  std::ofstream(program) << "#!/bin/sh\n";
  // The path finds a link and not the program file itself, so the short name is right only if the
  // link is followed before the two are compared.
  fs::create_symlink(program, root / "bin" / "velmora");
  fs::create_directories(root / "other");
  std::ofstream(root / "other" / "velmora") << "#!/bin/sh\n";
  // New files are not executable by default. The bits are added so that both count as programs in
  // a search of the path.
  for (const auto& file : {program, root / "other" / "velmora"})
    fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
  const std::string bin = (root / "bin").string(), other = (root / "other").string();
  // A folder that does not exist is passed over and the search goes on to the next one.
  EXPECT_EQ(quick::quick_command(program, "/nowhere:" + bin), "velmora --quick");
  // Another program of that name first on the path, or none: the program's own path, quoted.
  const std::string own = "'" + program.string() + "' --quick";
  // The order of the path decides: a shell would start the other program first, so the short name
  // would run the wrong one.
  EXPECT_EQ(quick::quick_command(program, other + ":" + bin), own);
  EXPECT_EQ(quick::quick_command(program, ""), own);
  // A path without special characters needs no quotes.
  EXPECT_EQ(quick::quick_command("/opt/velmora/velmora", "/usr/bin"),
            "/opt/velmora/velmora --quick");
  // A single quote cannot stand inside single quotes, so the text is closed, an escaped quote is
  // added and the text is opened again.
  EXPECT_EQ(quick::quick_command("/tmp/it's/velmora", ""), "'/tmp/it'\\''s/velmora' --quick");
  fs::remove_all(root);
}

TEST(Shortcut, ApplyRollsBackWhenTheNewOneIsTaken) {
  shell::fake::FakeShortcuts shortcuts;
  // The second argument is the shortcut registered now, if there is one. No value in return means
  // success; otherwise an error code comes back.
  EXPECT_EQ(quick::apply_shortcut(shortcuts, std::nullopt, "Alt+Space"), std::nullopt);
  EXPECT_TRUE(shortcuts.registered.count("Alt+Space"));
  // The same shortcut again changes nothing.
  EXPECT_EQ(quick::apply_shortcut(shortcuts, "Alt+Space", "alt+space"), std::nullopt);
  EXPECT_EQ(quick::apply_shortcut(shortcuts, "Alt+Space", "Nope+X"), "invalid_shortcut");
  EXPECT_TRUE(shortcuts.registered.count("Alt+Space"));
  shortcuts.taken.insert("Control+K");
  // After the failure the old shortcut must be registered, and nothing besides it, so the user is
  // not left without one.
  EXPECT_EQ(quick::apply_shortcut(shortcuts, "Alt+Space", "Ctrl+K"), "shortcut_unavailable");
  EXPECT_EQ(shortcuts.registered, std::set<std::string>{"Alt+Space"});
  EXPECT_EQ(quick::apply_shortcut(shortcuts, "Alt+Space", "Ctrl+J"), std::nullopt);
  EXPECT_EQ(shortcuts.registered, std::set<std::string>{"Control+J"});
  // With no current shortcut there is nothing to go back to, and the same error code is returned.
  EXPECT_EQ(quick::apply_shortcut(shortcuts, std::nullopt, "Control+K"), "shortcut_unavailable");
}

TEST(Quick, WindowSettingsAndSizes) {
  auto plan = quick::quick_window_plan();
  EXPECT_EQ(plan.label, "quick");
  // The plan starts hidden, so creating the window does not put it on the screen by itself.
  EXPECT_FALSE(plan.visible);
  EXPECT_FALSE(plan.decorations);
  EXPECT_TRUE(plan.always_on_top);
  EXPECT_TRUE(plan.skip_taskbar);
  // Stops here when there is no icon, because the next line reads through it.
  ASSERT_TRUE(plan.icon);  // the program's built-in picture, as the main window's
  EXPECT_EQ(plan.icon->rgba, context::window_icon_image().rgba);
  // The argument tells whether the panel is expanded; the width changes along with the height.
  EXPECT_EQ(quick::quick_size(true), (std::pair{680.0, 560.0}));
  EXPECT_EQ(quick::quick_size(false), (std::pair{620.0, 152.0}));
}

}  // namespace
}  // namespace velmora
