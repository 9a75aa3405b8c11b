// Times the two waits a user has with the program's windows, beside the bare GTK and WebKit
// program that shows its windows the same way (bare_windows), in turns on the current X display:
//   - the quick window: from a press of Alt+Space (sent with XTest) to the window's first frame
//     that shows what it settles on; the first press after start, and the later ones; and from
//     a start of `program --quick` (the command a desktop shortcut runs where the program cannot
//     bind the keys itself), handed over to the running program, to the same frame;
//   - the main window brought back: closed (it hides), then the program started again, which
//     hands over to the running one; from that start to the main window's first frame that
//     shows what it settles on.
// A frame is the window's picture at each of its damage reports (XDamage). A window has settled
// 1.5 s after what brought it up; the first frame that differs from its picture then in at most
// 1 % of the sampled pixels counts (a caret may blink meanwhile). Also read: the proportional
// set size (PSS) and the private memory of each program's process tree, idle before the first
// press and at the end.
// Each round starts a program afresh, in fresh home, configuration, data and cache folders, in
// a network namespace of the probe's own (so nothing it does at start reaches a network).
//
// The program's later starts run velmora-launcher beside it, when it is there.
//
//   window_probe <program> <bare program> [rounds] [idle seconds]

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kSample = 4;  // every 4th pixel of every 4th row
constexpr double kSettleMs = 1500;
constexpr double kDifferAtMost = 0.01;

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// --- the programs the probe starts -------------------------------------------------------------

std::atomic<pid_t> g_group{0};

void end_group() {
  if (pid_t group = g_group.exchange(0); group > 0) kill(-group, SIGKILL);
}

void on_signal(int signal) {
  end_group();
  _exit(128 + signal);
}

struct Home {
  fs::path root;
  std::vector<std::string> env;
};

Home fresh_home() {
  char pattern[] = "/tmp/velmora-window-probe-XXXXXX";
  Home home{mkdtemp(pattern), {}};
  for (const char* d : {"config", "data", "cache"}) fs::create_directories(home.root / d);
  for (char** e = environ; *e; ++e) {
    std::string_view entry = *e;
    for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME="})
      if (entry.starts_with(name)) goto skip;
    home.env.emplace_back(entry);
  skip:;
  }
  home.env.push_back("HOME=" + home.root.string());
  for (const char* d : {"config", "data", "cache"}) {
    std::string name = std::string("XDG_") + d + "_HOME=";
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    home.env.push_back(name + (home.root / d).string());
  }
  return home;
}

// Starts `program` (with `option`, if any) in `home`; `group` 0 makes it a process group of its
// own (and the one the probe ends), another joins that group.
pid_t start(const std::string& program, const Home& home, pid_t group,
            const char* option = nullptr) {
  std::vector<char*> env;
  for (const auto& e : home.env) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, group);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(option), nullptr};
    execve(program.c_str(), argv, env.data());
    _exit(127);
  }
  if (pid > 0) setpgid(pid, group ? group : pid);
  return pid;
}

struct Memory {
  double pss = 0, uss = 0;  // MiB
};

// The summed proportional set size and private memory of the processes whose ancestry
// reaches `root`. The private part is what the tree alone holds: PSS also takes a share of the
// libraries other programs of the machine map, which moves with them.
Memory tree_memory(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t parent;
    rest >> state >> parent;
    parents.emplace_back(std::stoi(name), parent);
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (auto [pid, parent] : parents)
      if (parent == tree[i]) tree.push_back(pid);
  Memory total;
  for (pid_t pid : tree) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string key; rollup >> key;) {
      const bool pss = key == "Pss:", own = key == "Private_Clean:" || key == "Private_Dirty:";
      if (!pss && !own) continue;
      double kb = 0;
      rollup >> kb;
      (pss ? total.pss : total.uss) += kb / 1024;
    }
  }
  return total;
}

// --- the X server ------------------------------------------------------------------------------

struct Picture {
  std::vector<std::uint32_t> pixels;
};

double differing(const Picture& a, const Picture& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    n += (a.pixels[i] & 0xFFFFFF) != (b.pixels[i] & 0xFFFFFF);
  return double(n) / double(a.pixels.size());
}

int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

class XScreen {
 public:
  bool open() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    int error = 0, major = 0, minor = 0;
    if (!XDamageQueryExtension(display_, &damage_event_, &error)) return false;
    if (!XTestQueryExtension(display_, &error, &error, &major, &minor)) return false;
    XSetErrorHandler(ignore_errors);
    root_ = DefaultRootWindow(display_);
    XSelectInput(display_, root_, SubstructureNotifyMask);
    return true;
  }

  // The mapped top-level window whose width `width` picks, or 0.
  Window find(const std::function<bool(int)>& width) {
    Window parent = 0, unused = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(display_, root_, &unused, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable &&
          width(a.width))
        found = children[i];
    }
    if (children) XFree(children);
    return found;
  }

  Picture picture(Window window) {
    XWindowAttributes a;
    Picture p;
    if (!XGetWindowAttributes(display_, window, &a) || a.map_state != IsViewable) return p;
    XImage* image = XGetImage(display_, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return p;
    for (int y = 0; y < a.height; y += kSample)
      for (int x = 0; x < a.width; x += kSample)
        p.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)));
    XDestroyImage(image);
    return p;
  }

  // Whether the window's picture holds more than one colour in the lower four fifths (a page
  // has painted there; an empty web view never does).
  bool painted(Window window) {
    Picture p = picture(window);
    if (p.pixels.empty()) return false;
    const std::size_t from = p.pixels.size() / 5;
    return std::any_of(
        p.pixels.begin() + static_cast<long>(from), p.pixels.end(),
        [&](std::uint32_t px) { return (px & 0xFFFFFF) != (p.pixels[from] & 0xFFFFFF); });
  }

  void press_shortcut() {
    KeyCode alt = XKeysymToKeycode(display_, XK_Alt_L),
            space = XKeysymToKeycode(display_, XK_space);
    XTestFakeKeyEvent(display_, alt, True, CurrentTime);
    XTestFakeKeyEvent(display_, space, True, CurrentTime);
    XTestFakeKeyEvent(display_, space, False, CurrentTime);
    XTestFakeKeyEvent(display_, alt, False, CurrentTime);
    XFlush(display_);
  }

  void close(Window window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &e);
    XFlush(display_);
  }

  // Runs `trigger`, then follows the first window that maps with a width `width` picks: its
  // picture at the map and at each damage report until the window settled. Answers the time
  // (ms after the trigger) of its first frame as it settled, or nothing.
  std::optional<double> time_to_frame(const std::function<void()>& trigger,
                                      const std::function<bool(int)>& width) {
    drain();
    const auto t0 = Clock::now();
    trigger();
    Window window = 0;
    Damage damage = 0;
    std::vector<std::pair<double, Picture>> frames;
    while (since(t0) < kSettleMs) {
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      if (!XPending(display_)) poll(&fd, 1, 5);
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        const double at = since(t0);
        if (e.type == MapNotify && !window) {
          XWindowAttributes a;
          if (!XGetWindowAttributes(display_, e.xmap.window, &a) || !width(a.width)) continue;
          window = e.xmap.window;
          damage = XDamageCreate(display_, window, XDamageReportNonEmpty);
          frames.emplace_back(at, picture(window));
        } else if (window && e.type == damage_event_ + XDamageNotify) {
          XDamageSubtract(display_, damage, None, None);
          frames.emplace_back(at, picture(window));
        }
      }
    }
    if (!window) return std::nullopt;
    Picture settled = picture(window);
    XDamageDestroy(display_, damage);
    for (const auto& [at, frame] : frames)
      if (differing(frame, settled) <= kDifferAtMost) return at;
    return std::nullopt;
  }

  // Waits until no window `width` picks is viewable.
  bool wait_gone(const std::function<bool(int)>& width, double ms) {
    const auto t0 = Clock::now();
    while (since(t0) < ms) {
      if (!find(width)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  void drain() {
    XSync(display_, False);
    while (XPending(display_)) {
      XEvent e;
      XNextEvent(display_, &e);
    }
  }

  Display* display_ = nullptr;
  Window root_ = 0;
  int damage_event_ = 0;
};

// --- hand-overs on the session bus ------------------------------------------------------------

// The moment the latest hand-over passed the session bus: a monitor connection of the probe's
// own sees each org.gtk.Application call a second start makes (Activate, Open, CommandLine).
class HandOvers {
 public:
  bool watch() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address) return false;
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (!bus_) return false;
    g_dbus_connection_add_filter(bus_, on_message, this, nullptr);
    const gchar* rules[] = {"type='method_call',interface='org.gtk.Application'", nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
        "BecomeMonitor", g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }

  void forget() {
    std::lock_guard lock(mutex_);
    at_.reset();
  }

  std::optional<Clock::time_point> last() {
    std::lock_guard lock(mutex_);
    return at_;
  }

 private:
  // On GDBus's own thread, as each message arrives. The calls seen are kept from GDBus, which
  // would answer them (and a monitor may send nothing).
  static GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                  gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
      return message;
    const char* interface = g_dbus_message_get_interface(message);
    if (interface && std::strcmp(interface, "org.gtk.Application") == 0) {
      auto* self = static_cast<HandOvers*>(data);
      std::lock_guard lock(self->mutex_);
      self->at_ = Clock::now();
    }
    g_object_unref(message);
    return nullptr;
  }

  GDBusConnection* bus_ = nullptr;
  std::mutex mutex_;
  std::optional<Clock::time_point> at_;
};

// --- the rounds --------------------------------------------------------------------------------

bool is_main(int width) {
  return width >= 1000;
}
bool is_quick(int width) {
  return width == 620;
}

struct Readings {
  std::vector<double> first_press, later_presses, quick_command, main_back, main_after_hand_over;
  std::vector<double> pss_idle, pss_end, uss_idle, uss_end;  // MiB
  int failures = 0;
};

void sleep_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// `again` is what a later start runs: the program, or the command that hands over for it.
void round_of(XScreen& screen, HandOvers& hand_overs, const std::string& program,
              const std::string& again, int idle_seconds, Readings& out) {
  Home home = fresh_home();
  pid_t pid = start(program, home, 0);
  g_group = pid;
  Window main = 0;
  const auto t0 = Clock::now();
  while (since(t0) < 60000 && !(main && screen.painted(main))) {
    main = screen.find(is_main);
    sleep_ms(50);
  }
  if (!main) {
    ++out.failures;
  } else {
    sleep_ms(idle_seconds * 1000);
    const Memory idle = tree_memory(pid);
    out.pss_idle.push_back(idle.pss);
    out.uss_idle.push_back(idle.uss);
    for (int press = 0; press < 6; ++press) {
      auto shown = screen.time_to_frame([&] { screen.press_shortcut(); }, is_quick);
      if (!shown)
        ++out.failures;
      else
        (press == 0 ? out.first_press : out.later_presses).push_back(*shown);
      screen.press_shortcut();
      if (!screen.wait_gone(is_quick, 5000)) ++out.failures;
      sleep_ms(500);
    }
    for (int run = 0; run < 3; ++run) {
      pid_t second = 0;
      auto shown =
          screen.time_to_frame([&] { second = start(again, home, pid, "--quick"); }, is_quick);
      if (second > 0) waitpid(second, nullptr, 0);
      if (!shown)
        ++out.failures;
      else
        out.quick_command.push_back(*shown);
      screen.press_shortcut();
      if (!screen.wait_gone(is_quick, 5000)) ++out.failures;
      sleep_ms(500);
    }
    for (int back = 0; back < 3; ++back) {
      screen.close(main);
      if (!screen.wait_gone(is_main, 5000)) {
        ++out.failures;
        break;
      }
      sleep_ms(500);
      pid_t second = 0;
      Clock::time_point started;
      hand_overs.forget();
      auto shown = screen.time_to_frame(
          [&] {
            started = Clock::now();
            second = start(again, home, pid);
          },
          is_main);
      if (second > 0) waitpid(second, nullptr, 0);
      const auto handed = hand_overs.last();
      if (!shown || !handed) {
        ++out.failures;
      } else {
        out.main_back.push_back(*shown);
        out.main_after_hand_over.push_back(
            *shown - std::chrono::duration<double, std::milli>(*handed - started).count());
      }
      main = screen.find(is_main);
      if (!main) break;
      sleep_ms(500);
    }
    const Memory end = tree_memory(pid);
    out.pss_end.push_back(end.pss);
    out.uss_end.push_back(end.uss);
  }
  end_group();
  waitpid(pid, nullptr, 0);
  std::error_code ec;
  fs::remove_all(home.root, ec);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void print_row(const char* what, const char* unit, const std::vector<double>& program,
               const std::vector<double>& bare) {
  const double p = median(program), b = median(bare);
  std::printf("  %-34s %8.1f %-3s  bare %8.1f %-3s  ratio %5.2f   (%zu and %zu readings)\n", what,
              p, unit, b, unit, b > 0 ? p / b : 0.0, program.size(), bare.size());
}

// A network namespace of the probe's own, inherited by what it starts: root may make one at
// once, anyone else inside a user namespace of their own.
bool own_network() {
  if (unshare(CLONE_NEWNET) == 0) return true;
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  std::ofstream("/proc/self/setgroups") << "deny";
  std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
  std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <program> <bare program> [rounds] [idle seconds]\n", argv[0]);
    return 2;
  }
  const std::string program = fs::absolute(argv[1]), bare = fs::absolute(argv[2]);
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const int idle = argc > 4 ? std::max(0, std::atoi(argv[4])) : 5;
  // The program's later starts go through the command a desktop runs, when it is built beside it
  // (what /usr/bin/velmora is in the package).
  const fs::path launcher = fs::path(program).parent_path() / "velmora-launcher";
  const std::string again = access(launcher.c_str(), X_OK) == 0 ? launcher.string() : program;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, on_signal);
  if (!own_network()) {
    std::fprintf(stderr, "window probe: cannot make a network namespace: %s\n",
                 std::strerror(errno));
    return 1;
  }
  XScreen screen;
  if (!screen.open()) {
    std::fprintf(stderr, "window probe: needs an X display with XTest and XDamage\n");
    return 1;
  }
  HandOvers hand_overs;
  if (!hand_overs.watch()) {
    std::fprintf(stderr, "window probe: cannot watch the session bus\n");
    return 1;
  }
  Readings readings, floor;
  for (int round = 0; round < rounds; ++round) {
    round_of(screen, hand_overs, bare, bare, idle, floor);
    round_of(screen, hand_overs, program, again, idle, readings);
  }
  std::printf(
      "the quick window and the main window brought back, to their first painted frame "
      "(medians of %d rounds, %d s idle first):\n",
      rounds, idle);
  std::printf("  (the program's later starts: %s)\n", fs::path(again).filename().c_str());
  print_row("quick window, first press", "ms", readings.first_press, floor.first_press);
  print_row("quick window, later presses", "ms", readings.later_presses, floor.later_presses);
  print_row("quick window, by a --quick start", "ms", readings.quick_command, floor.quick_command);
  print_row("main window, from the hand-over", "ms", readings.main_after_hand_over,
            floor.main_after_hand_over);
  print_row("main window, by a second start", "ms", readings.main_back, floor.main_back);
  print_row("memory (PSS) idle before the press", "MiB", readings.pss_idle, floor.pss_idle);
  print_row("memory (PSS) at the end", "MiB", readings.pss_end, floor.pss_end);
  print_row("private memory idle before the press", "MiB", readings.uss_idle, floor.uss_idle);
  print_row("private memory at the end", "MiB", readings.uss_end, floor.uss_end);
  if (readings.failures || floor.failures)
    std::printf("  failed readings: the program %d, bare %d\n", readings.failures, floor.failures);
  return 0;
}
