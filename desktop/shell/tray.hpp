#pragma once
// The tray (status) icon with its menu, and the launcher badge.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/error.hpp"
#include "shell/types.hpp"

namespace velmora::shell {

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
  std::string accelerator;
  bool separator = false;
};

struct TrayPlan {
  std::string id;
  Bytes icon_png;
  bool icon_is_template = false;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  bool menu_on_left_click = false;
  std::function<void(const std::string& id)> on_event;
};

// Managed state: the tray icons. Every call is safe from any thread; the backend carries the
// change out on the main thread.
class Tray {
 public:
  virtual ~Tray() = default;
  virtual Status build(TrayPlan plan) = 0;
  virtual bool exists(const std::string& tray_id) const = 0;
  virtual Status set_item_text(const std::string& tray_id, const std::string& item_id,
                               const std::string& text) = 0;
  // Sets the text beside the icon; none removes it.
  virtual Status set_title(const std::string& tray_id, std::optional<std::string> title) = 0;
};

// Managed state: the count shown on the program's launcher icon. Safe from any thread.
class Badge {
 public:
  virtual ~Badge() = default;
  virtual Status set_count(std::optional<std::uint64_t> count) = 0;
};

}  // namespace velmora::shell
