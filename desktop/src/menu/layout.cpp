/*
 * Builds the application menu as plain data and computes zoom steps, touching no window or stored
 * state. Labels come from one constant table searched by key, while the shell's standard items
 * first have their kind turned into such a key. build_menu fills item lists common to the
 * platforms, adds the items whose place differs, and only then moves the lists into submenus. The
 * ids it gives out are the contract with on_menu_event, which acts on their "nav:", "url:" and
 * "cmd:" prefixes.
 */
#include "menu/layout.hpp"

#include <array>
#include <cmath>

#include "config.hpp"

namespace velmora::menu {
namespace {

// The views point at string literals, so what menu_label returns stays valid for the whole run.
struct Label {
  std::string_view key, en, es;
};

// The size is written out: a 39th row does not compile until the number is raised, and removing a
// row without lowering it leaves an empty row at the end. Keys must be unique, since the search
// stops at the first match. They are internal names and differ from the item ids, as in key "goto"
// for id "cmd:palette".
constexpr std::array<Label, 38> kLabels = {{
    {"about", "About Velmora", "Acerca de Velmora"},
    {"settings", "Settings…", "Ajustes…"},
    // Settings as Linux desktops name the item at the end of their Edit menus.
    {"preferences", "Settings…", "Preferencias…"},
    {"file", "File", "Archivo"},
    {"new_zorl", "New Zorl", "Nuevo Zorl"},
    {"import_pack", "Import a Zorl Pack…", "Importar un Zorl Pack…"},
    {"quick", "Quick Task…", "Tarea rápida…"},
    {"edit", "Edit", "Edición"},
    {"view", "View", "Visualización"},
    {"goto", "Go to…", "Ir a…"},
    {"dashboard", "Dashboard", "Panel"},
    {"files", "Files", "Archivos"},
    {"marketplace", "Skill Hub", "Skill Hub"},
    {"skills", "Skills & servers", "Skills y servidores"},
    {"browser", "Browser", "Navegador"},
    {"sidebar", "Toggle Sidebar", "Mostrar u ocultar la barra lateral"},
    {"theme", "Switch Light/Dark", "Cambiar entre claro y oscuro"},
    {"zoom_in", "Zoom In", "Ampliar"},
    {"zoom_out", "Zoom Out", "Reducir"},
    {"zoom_reset", "Actual Size", "Tamaño real"},
    {"window", "Window", "Ventana"},
    {"show_main", "Velmora", "Velmora"},
    {"help", "Help", "Ayuda"},
    {"website", "Velmora Website", "Sitio web de Velmora"},
    {"feedback", "Report a Problem…", "Reportar un problema…"},
    {"terms", "Terms of Service", "Términos del servicio"},
    {"privacy", "Privacy Policy", "Política de privacidad"},
    // The shell's standard items, which carry the system's texts where the system gives them
    // (macOS does); elsewhere these follow the menu's language too.
    {"quit", "Quit", "Salir"},
    {"close_window", "Close Window", "Cerrar la ventana"},
    {"undo", "Undo", "Deshacer"},
    {"redo", "Redo", "Rehacer"},
    {"cut", "Cut", "Cortar"},
    {"copy", "Copy", "Copiar"},
    {"paste", "Paste", "Pegar"},
    {"select_all", "Select All", "Seleccionar todo"},
    {"fullscreen", "Full Screen", "Pantalla completa"},
    {"minimize", "Minimize", "Minimizar"},
    {"maximize", "Maximize", "Maximizar"},
}};

// The label key of a standard item; empty for those the system names alone.
std::string_view standard_key(shell::Predefined p) {
  using shell::Predefined;
  // Kinds without a case, such as services or hide, give an empty key. menu_label finds no text
  // for it, so std_item leaves their label empty. About also lands here, but build_menu sets its
  // label directly.
  switch (p) {
    case Predefined::quit:
      return "quit";
    case Predefined::close_window:
      return "close_window";
    case Predefined::undo:
      return "undo";
    case Predefined::redo:
      return "redo";
    case Predefined::cut:
      return "cut";
    case Predefined::copy:
      return "copy";
    case Predefined::paste:
      return "paste";
    case Predefined::select_all:
      return "select_all";
    case Predefined::fullscreen:
      return "fullscreen";
    case Predefined::minimize:
      return "minimize";
    case Predefined::maximize:
      return "maximize";
    default:
      return {};
  }
}

}  // namespace

std::string_view menu_label(std::string_view language, std::string_view key) {
  // The language must be exactly "es" to get Spanish; a tag such as "es-MX" gets the English text.
  for (const auto& l : kLabels) {
    if (l.key == key) return language == "es" ? l.es : l.en;
  }
  return {};
}

shell::Menu build_menu(std::string_view language, std::string_view platform) {
  using shell::MenuItem;
  using shell::Predefined;
  // These helpers capture by reference, which holds because they are used only within this call. A
  // mistyped key is not reported: the item simply gets an empty label.
  auto item = [&](std::string id, std::string_view key, std::string accelerator = "") {
    return MenuItem::entry(std::move(id), std::string(menu_label(language, key)),
                           std::move(accelerator));
  };
  auto sep = MenuItem::separator;
  // Starts from the shell's standard item, which keeps its kind, and replaces only the label.
  auto std_item = [&](shell::Predefined p) {
    MenuItem m = MenuItem::standard(p);
    m.label = std::string(menu_label(language, standard_key(p)));
    return m;
  };
  auto title = [&](std::string_view key) { return std::string(menu_label(language, key)); };
  // The comparison is exact, and every value other than "macos" gets the other layout.
  const bool mac = platform == "macos";

  MenuItem about = MenuItem::standard(Predefined::about);
  about.label = title("about");
  about.about =
      shell::AboutMetadata{std::string(config::PRODUCT_NAME), std::string(config::VERSION),
                           std::string(NOTICE), std::string(WEBSITE), "velmora.app"};
  // One item serves both layouts: id and shortcut are the same, and only the label key differs. In
  // Spanish it reads "Ajustes…" on a Mac and "Preferencias…" elsewhere.
  const MenuItem settings =
      item("nav:/settings/providers", mac ? "settings" : "preferences", "CmdOrCtrl+,");

  // The text after "cmd:" must match a command name in on_menu_event, which silently ignores names
  // it does not know. A new item here therefore needs a branch there too.
  std::vector<MenuItem> file = {item("cmd:new-zorl", "new_zorl", "CmdOrCtrl+N"),
                                item("cmd:import-pack", "import_pack"),
                                sep(),
                                item("cmd:quick", "quick"),
                                sep(),
                                std_item(Predefined::close_window)};
  std::vector<MenuItem> edit = {
      std_item(Predefined::undo),      std_item(Predefined::redo), sep(),
      std_item(Predefined::cut),       std_item(Predefined::copy), std_item(Predefined::paste),
      std_item(Predefined::select_all)};
  // The text after "nav:" is passed on unchanged as the page's route, query included:
  // "nav:/skill-hub?tab=skills" leads to "/skill-hub?tab=skills".
  std::vector<MenuItem> view = {item("cmd:palette", "goto", "CmdOrCtrl+K"),
                                sep(),
                                item("nav:/", "dashboard", "CmdOrCtrl+1"),
                                item("nav:/files", "files", "CmdOrCtrl+2"),
                                item("nav:/skill-hub", "marketplace", "CmdOrCtrl+3"),
                                item("nav:/skill-hub?tab=skills", "skills", "CmdOrCtrl+4"),
                                item("nav:/browser", "browser", "CmdOrCtrl+5"),
                                sep(),
                                item("cmd:sidebar", "sidebar", "CmdOrCtrl+Alt+S"),
                                item("cmd:theme", "theme", "CmdOrCtrl+Shift+L"),
                                sep(),
                                item("cmd:zoom-in", "zoom_in", "CmdOrCtrl+="),
                                item("cmd:zoom-out", "zoom_out", "CmdOrCtrl+-"),
                                item("cmd:zoom-reset", "zoom_reset", "CmdOrCtrl+0"),
                                sep(),
                                std_item(Predefined::fullscreen)};
  std::vector<MenuItem> help = {item("url:site", "website"), item("cmd:feedback", "feedback"),
                                sep(), item("nav:/legal/terms", "terms"),
                                item("nav:/legal/privacy", "privacy")};

  shell::Menu menu;
  if (mac) {
    menu.push_back(
        MenuItem::submenu(std::string(config::PRODUCT_NAME),
                          {about, sep(), settings, sep(), std_item(Predefined::services), sep(),
                           std_item(Predefined::hide), std_item(Predefined::hide_others),
                           std_item(Predefined::show_all), sep(), std_item(Predefined::quit)}));
  } else {
    // These additions must come before the lists are moved into their submenus below. File then
    // ends with Close Window, a separator and Quit.
    file.insert(file.end(), {sep(), std_item(Predefined::quit)});
    edit.insert(edit.end(), {sep(), settings});
    help.insert(help.end(), {sep(), about});
  }
  menu.push_back(MenuItem::submenu(title("file"), std::move(file)));
  menu.push_back(MenuItem::submenu(title("edit"), std::move(edit)));
  menu.push_back(MenuItem::submenu(title("view"), std::move(view)));
  // This second check keeps the order of the bar: the Window menu has to be pushed after View and
  // before Help.
  if (mac) {
    menu.push_back(MenuItem::submenu(
        title("window"),
        {std_item(Predefined::minimize), std_item(Predefined::maximize), sep(),
         item("cmd:show-main", "show_main"), std_item(Predefined::bring_all_to_front)}));
  }
  menu.push_back(MenuItem::submenu(title("help"), std::move(help)));
  return menu;
}

// Rounding to tenths keeps floating-point error from building up over repeated steps and brings an
// off-grid value back to the grid: 1.23 with step 0.1 gives 1.33, which is rounded to 1.3.
double zoom_step(double current, double step) {
  // std::round rounds halves away from zero.
  double next = std::round((current + step) * 10.0) / 10.0;
  // The limits are applied after rounding, so a step past an end stays there: 1.6 plus 0.1 gives
  // 1.7 and returns 1.6, and 0.7 minus 0.1 returns 0.7.
  if (next < 0.7) next = 0.7;
  if (next > 1.6) next = 1.6;
  return next;
}

}  // namespace velmora::menu
