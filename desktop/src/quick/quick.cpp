#include "quick/quick.hpp"

#include "config.hpp"

namespace velmora::quick {

shell::WindowSpec quick_window_spec() {
  shell::WindowSpec spec;
  spec.label = "quick";
  spec.url = "quick";
  spec.title = std::string(config::PRODUCT_NAME);
  spec.width = 620;
  spec.height = 152;
  spec.resizable = false;
  spec.decorations = false;
  spec.transparent = true;
  spec.shadow = true;
  spec.always_on_top = true;
  spec.visible = false;
  spec.focused = false;
  spec.init_script = "Object.freeze(Object.prototype);";
  spec.effect = "popover";
  spec.effect_state = "active";
  return spec;
}

std::pair<double, double> quick_size(bool expanded) {
  return expanded ? std::pair{680.0, 560.0} : std::pair{620.0, 152.0};
}

std::optional<std::string> apply_shortcut(shell::GlobalShortcuts& shortcuts,
                                          const std::optional<std::string>& previous,
                                          const std::string& next) {
  auto wanted = shell::parse_shortcut(next);
  if (!wanted) return "invalid_shortcut";
  auto old = previous ? shell::parse_shortcut(*previous) : std::nullopt;
  if (old) {
    if (*old == *wanted && shortcuts.is_registered(*wanted)) return std::nullopt;
    (void)shortcuts.unregister_shortcut(*old);
    if (shortcuts.register_shortcut(*wanted)) return std::nullopt;
    (void)shortcuts.register_shortcut(*old);
    return "shortcut_unavailable";
  }
  if (shortcuts.register_shortcut(*wanted)) return std::nullopt;
  return "shortcut_unavailable";
}

}  // namespace velmora::quick
