#pragma once
// Windows by label, each with its one web view. Every call is main-thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"
#include "shell/types.hpp"

namespace velmora::shell {

class App;

enum class Theme { light, dark };

// The frame a navigation would change. A backend that cannot tell which frame asks asks as
// for the main frame (the stricter rule); "blob:" navigations are always asked with their
// frame.
enum class NavigationFrame { main, sub };

// Decides whether the web view may go to `url` in `frame`; true lets it load. Main thread.
using NavigationHandler =
    std::function<bool(App& app, std::string_view url, NavigationFrame frame)>;

// A picture of 8-bit RGBA pixels, rows top to bottom, without gaps between them.
struct IconImage {
  int width = 0;
  int height = 0;
  Bytes rgba;  // width * height * 4 bytes
};

struct WindowPlan {
  std::string label;
  // The window's pages of the app origin get the page bridge, and its web view may use the
  // ipc scheme, the app scheme and the program's schemes. Off: the window shows pages only.
  bool bridge = false;
  std::string url = "index.html";  // a path of the app origin, or an absolute URL
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  bool resizable = true;
  bool visible = true;
  bool focused = true;
  bool decorations = true;
  // The window and its web view let what is behind them show through the page's own
  // transparent parts, while the screen composites windows.
  bool transparent = false;
  // What a transparent window shows behind its page while the screen does not composite
  // (no compositing manager): this colour (0xRRGGBB) in a light theme, and in a dark one.
  std::uint32_t opaque_light = 0xFFFFFF;
  std::uint32_t opaque_dark = 0x1E1E1E;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool center = false;
  bool shadow = true;
  // What the task bar, the window switcher and the title bar show for the window; none (or a
  // picture whose size does not match its bytes): the system's default.
  std::optional<IconImage> icon;
  // Runs in every page of the window before the page's own scripts.
  std::string init_script;
  // The label of a built window whose web process this window's pages share (a related
  // view: one process, one memory for both); empty, or no such window: a process of its own.
  std::string related;
  // Whether the page is drawn by the CPU alone, without the web view's accelerated compositing.
  // A small page of few layers then shows at once at its first showing (setting up compositing
  // for a web view takes a quarter of a second there), at the cost of drawing large or moving
  // content more slowly. On a machine without a GPU every app window is drawn so.
  bool cpu_drawn = false;
  // The window's navigation policy. Without one every navigation loads except a main-frame
  // "blob:" one, which no window loads unless its policy allows it.
  NavigationHandler on_navigation;
  // Recorded only on Linux (no counterpart on screen).
  bool title_bar_overlay = false;
  bool hidden_title = false;
  std::optional<std::pair<double, double>> traffic_lights;
  std::string effect;        // e.g. "sidebar"
  std::string effect_state;  // e.g. "followsWindowActiveState"
};

// Whether `url` is a "blob:" URL, whose frame a backend must know before it asks.
bool is_blob_url(std::string_view url);

// Whether the web view of the window built from `plan` may go to `url` in `frame`: its
// navigation policy's answer, or without one the shell's rule above. Main thread.
bool navigation_allowed(App& app, const WindowPlan& plan, std::string_view url,
                        NavigationFrame frame);

// Where a window is and how it is shown, for saving and restoring it.
struct WindowGeometry {
  std::optional<std::pair<int, int>> position;  // top-left corner, logical units
  double width = 0, height = 0;                 // inner size, logical units
  bool maximized = false;
  bool fullscreen = false;
  bool decorations = true;
};

// The part of one monitor that windows may take (its work area), in logical units.
struct WorkArea {
  int x = 0, y = 0, width = 0, height = 0;
  bool primary = false;
  friend bool operator==(const WorkArea&, const WorkArea&) = default;
};

// What a backend's window does; implemented by shell/gtk and shell/fake.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual const std::string& label() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_focus() = 0;
  virtual void unminimize() = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_minimized() const = 0;
  virtual void set_size(double width, double height) = 0;
  virtual void center() = 0;
  virtual void set_always_on_top(bool on) = 0;
  virtual Status set_zoom(double factor) = 0;
  virtual void set_theme(std::optional<Theme> theme) = 0;
  virtual void eval(const std::string& script) = 0;
  virtual void navigate(const std::string& url) = 0;
  virtual std::string url() const = 0;
  virtual void reload() = 0;
  virtual void close() = 0;
  virtual WindowGeometry geometry() const = 0;
  virtual void set_position(int x, int y) = 0;
  // The work areas of the monitors of the window's display, as they are now.
  virtual std::vector<WorkArea> work_areas() const = 0;
  virtual void set_maximized(bool on) = 0;
  virtual void set_fullscreen(bool on) = 0;
  // Lets the user move the window with the pointer whose button is down (the page asks from
  // its own press handler); nothing happens without a pressed button.
  virtual void start_dragging() = 0;
  // Maximises the window, or restores a maximised one.
  virtual void toggle_maximize() = 0;
};

// A handle to a window; copies name the same window.
class Window {
 public:
  explicit Window(std::shared_ptr<WindowBackend> impl) : impl_(std::move(impl)) {}
  const std::string& label() const { return impl_->label(); }
  WindowBackend* operator->() const { return impl_.get(); }
  WindowBackend& backend() const { return *impl_; }

 private:
  std::shared_ptr<WindowBackend> impl_;
};

struct WindowEvent {
  // page_loaded: the window's page has finished loading, with what its document loads.
  enum class Kind { close_requested, focused, blurred, destroyed, page_loaded };
  std::string label;
  Kind kind;
  // For close_requested: set to keep the window.
  bool prevent_close = false;
};

}  // namespace velmora::shell
