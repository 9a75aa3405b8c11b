#pragma once
// The application menu: a tree of items that the backend shows as the menu bar.

#include <functional>
#include <string>
#include <vector>

#include "shell/error.hpp"

namespace velmora::shell {

// The shell's standard items: their behaviour is the shell's own, and so is their text unless
// the item carries a label.
enum class Predefined {
  about,
  services,
  hide,
  hide_others,
  show_all,
  quit,
  close_window,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  fullscreen,
  minimize,
  maximize,
  bring_all_to_front,
};

struct AboutMetadata {
  std::string name, version, copyright, website, website_label;
};

struct MenuItem {
  enum class Kind { item, separator, predefined, submenu };
  Kind kind = Kind::item;
  std::string id;           // item: the id sent to the menu-event handler
  std::string label;        // item and submenu; a standard item's text when not empty
  std::string accelerator;  // e.g. "CmdOrCtrl+Shift+L" ("CmdOrCtrl" is Ctrl here)
  bool enabled = true;
  Predefined predefined = Predefined::about;
  AboutMetadata about;             // predefined about
  std::vector<MenuItem> children;  // submenu

  static MenuItem entry(std::string id, std::string label, std::string accelerator = "") {
    MenuItem m;
    m.id = std::move(id);
    m.label = std::move(label);
    m.accelerator = std::move(accelerator);
    return m;
  }
  static MenuItem separator() {
    MenuItem m;
    m.kind = Kind::separator;
    return m;
  }
  static MenuItem standard(Predefined p) {
    MenuItem m;
    m.kind = Kind::predefined;
    m.predefined = p;
    return m;
  }
  static MenuItem submenu(std::string label, std::vector<MenuItem> children) {
    MenuItem m;
    m.kind = Kind::submenu;
    m.label = std::move(label);
    m.children = std::move(children);
    return m;
  }
};

// The menu bar's submenus in order.
using Menu = std::vector<MenuItem>;

using MenuEventHandler = std::function<void(const std::string& id)>;

// Managed state: the application's menu. Main thread only.
class MenuBar {
 public:
  virtual ~MenuBar() = default;
  // Makes `menu` the application's menu; the previous one is dropped.
  virtual Status set_menu(Menu menu) = 0;
  virtual void set_handler(MenuEventHandler handler) = 0;
};

}  // namespace velmora::shell
