#include <gtest/gtest.h>

#include "context/icon.hpp"
#include "menu/layout.hpp"
#include "quick/quick.hpp"
#include "quick/shortcut.hpp"
#include "shell/fake/plugins.hpp"
#include "tray/texts.hpp"
#include "tray/tray.hpp"

namespace velmora {
namespace {

std::vector<const shell::MenuItem*> items_of(const shell::Menu& menu) {
  std::vector<const shell::MenuItem*> out;
  for (const auto& sub : menu) {
    for (const auto& item : sub.children) {
      if (item.kind == shell::MenuItem::Kind::item) out.push_back(&item);
    }
  }
  return out;
}

TEST(Menu, LanguagesAndFixedTitles) {
  for (const char* lang : {"en", "fr", "", "EN", "es"}) {
    bool es = std::string(lang) == "es";
    auto menu = menu::build_menu(lang);
    ASSERT_EQ(menu.size(), 6u);
    EXPECT_EQ(menu[0].label, "Velmora");
    EXPECT_EQ(menu[1].label, es ? "Archivo" : "File");
    EXPECT_EQ(menu[3].label, es ? "Visualización" : "View");
    for (const auto* item : items_of(menu)) {
      EXPECT_FALSE(item->label.empty()) << item->id;
      if (item->id == "cmd:show-main") {
        EXPECT_EQ(item->label, "Velmora");
      }
      if (item->id == "nav:/settings/providers") {
        EXPECT_EQ(item->label, es ? "Ajustes\u2026" : "Settings\u2026");
      }
    }
  }
}

TEST(Menu, StandardItemsFollowTheLanguage) {
  auto labels = [](const shell::MenuItem& submenu) {
    std::vector<std::string> out;
    for (const auto& item : submenu.children) {
      if (item.kind == shell::MenuItem::Kind::predefined) out.push_back(item.label);
    }
    return out;
  };
  using Labels = std::vector<std::string>;
  auto es = menu::build_menu("es");
  EXPECT_EQ(labels(es[2]),
            (Labels{"Deshacer", "Rehacer", "Cortar", "Copiar", "Pegar", "Seleccionar todo"}));
  // About, then Services, Hide, Hide Others and Show All (the system's alone), then Quit.
  EXPECT_EQ(labels(es[0]), (Labels{"Acerca de Velmora", "", "", "", "", "Salir"}));
  EXPECT_EQ(labels(es[1]), Labels{"Cerrar la ventana"});
  EXPECT_EQ(labels(es[4]), (Labels{"Minimizar", "Maximizar", ""}));
  auto en = menu::build_menu("en");
  EXPECT_EQ(labels(en[2]), (Labels{"Undo", "Redo", "Cut", "Copy", "Paste", "Select All"}));
  EXPECT_EQ(labels(en[3]), Labels{"Full Screen"});
}

TEST(Menu, IdsAndAcceleratorsOfTheViewMenu) {
  auto menu = menu::build_menu("en");
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& item : menu[3].children) {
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
  EXPECT_EQ(got, want);
}

TEST(Menu, ZoomStepsSnapToTenthsWithinBounds) {
  struct Case {
    double from, step, to;
  } cases[] = {{1.6, 0.1, 1.6}, {0.7, -0.1, 0.7}, {1.25, 0.1, 1.4}, {1.25, -0.1, 1.2},
               {1.0, 0.1, 1.1}, {0.2, 0.1, 0.7},  {9.0, -0.1, 1.6}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(menu::zoom_step(c.from, c.step), c.to) << c.from;
  double z = 1.0;
  for (int i = 0; i < 3; ++i) z = menu::zoom_step(z, 0.1);
  EXPECT_DOUBLE_EQ(z, 1.3);
}

TEST(Tray, StatusTextTitleAndBadge) {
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
  EXPECT_EQ(tray::badge_for(0), std::nullopt);
  EXPECT_EQ(tray::badge_for(3), 3u);
  EXPECT_EQ(tray::tray_label("es", "quick"), "Tarea r\u00E1pida\u2026");
  EXPECT_EQ(tray::tray_label("en", "status"), "");
}

TEST(Shortcut, ParseAndFormat) {
  struct Case {
    const char* text;
    const char* formatted;  // null: does not parse
  } cases[] = {
      {"Alt+Space", "Alt+Space"},
      {"CmdOrCtrl+Shift+k", "Control+Shift+K"},
      {"shift+alt+ctrl+cmd+F5", "Control+Alt+Shift+Command+F5"},
      {"Space", "Space"},
      {"Alt+", nullptr},
      {"Alt+Space+K", nullptr},
      {"Hyper+K", nullptr},
      {"", nullptr},
      {"Alt+F25", nullptr},
  };
  for (const auto& c : cases) {
    auto s = shell::parse_shortcut(c.text);
    if (!c.formatted) {
      EXPECT_FALSE(s) << c.text;
    } else {
      ASSERT_TRUE(s) << c.text;
      EXPECT_EQ(shell::format_shortcut(*s), c.formatted);
    }
  }
}

TEST(Shortcut, ApplyRollsBackWhenTheNewOneIsTaken) {
  shell::fake::FakeShortcuts shortcuts;
  EXPECT_EQ(quick::apply_shortcut(shortcuts, std::nullopt, "Alt+Space"), std::nullopt);
  EXPECT_TRUE(shortcuts.registered.count("Alt+Space"));
  // The same shortcut again changes nothing.
  EXPECT_EQ(quick::apply_shortcut(shortcuts, "Alt+Space", "alt+space"), std::nullopt);
  EXPECT_EQ(quick::apply_shortcut(shortcuts, "Alt+Space", "Nope+X"), "invalid_shortcut");
  EXPECT_TRUE(shortcuts.registered.count("Alt+Space"));
  shortcuts.taken.insert("Control+K");
  EXPECT_EQ(quick::apply_shortcut(shortcuts, "Alt+Space", "Ctrl+K"), "shortcut_unavailable");
  EXPECT_EQ(shortcuts.registered, std::set<std::string>{"Alt+Space"});
  EXPECT_EQ(quick::apply_shortcut(shortcuts, "Alt+Space", "Ctrl+J"), std::nullopt);
  EXPECT_EQ(shortcuts.registered, std::set<std::string>{"Control+J"});
  EXPECT_EQ(quick::apply_shortcut(shortcuts, std::nullopt, "Control+K"), "shortcut_unavailable");
}

TEST(Quick, WindowSettingsAndSizes) {
  auto plan = quick::quick_window_plan();
  EXPECT_EQ(plan.label, "quick");
  EXPECT_FALSE(plan.visible);
  EXPECT_FALSE(plan.decorations);
  EXPECT_TRUE(plan.always_on_top);
  EXPECT_TRUE(plan.skip_taskbar);
  ASSERT_TRUE(plan.icon);  // the program's built-in picture, as the main window's
  EXPECT_EQ(plan.icon->rgba, context::window_icon_image().rgba);
  EXPECT_EQ(quick::quick_size(true), (std::pair{680.0, 560.0}));
  EXPECT_EQ(quick::quick_size(false), (std::pair{620.0, 152.0}));
}

}  // namespace
}  // namespace velmora
