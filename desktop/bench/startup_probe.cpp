// Starts the program, the bare web view (bare_webview) and, when it is installed, a Chromium
// app window on the same front end, in turns on the current X display; and the bare web view and
// Chromium on an empty page, which is painted as soon as the window shows, so that what the front
// end itself costs at start in each is the difference. It takes from each run:
//   - the time from exec until the page has painted: the first moment the lower four fifths of
//     the new window (below any menu bar) hold more than one colour, which the web view's empty
//     background never does;
//   - the CPU time the processes of the tree had spent by then, per process name;
//   - the summed proportional set size (PSS) of the whole process tree (the program, its web,
//     network and sandbox processes) after a few seconds idle, and each process's share.
// Each run gets fresh home, configuration, data and cache folders. Prints the medians, the
// ratios against the bare web view and against Chromium, and the front end's own start in both.
//
// The readings are kept clean of the machine around them:
//   - every program runs inside a network namespace of the probe's own that holds only
//     loopback, so nothing the programs do at start reaches (or waits for) a resolver;
//   - while a WebKit web process that the probe did not start runs elsewhere on the machine,
//     the probe waits for it to end before it measures, and a run during which one appeared
//     is measured again;
//   - whatever the probe started is ended on every path out: a normal end, a failure, a
//     signal, the X server going away.
//
//   startup_probe <program> <bare program> <dist folder> [rounds] [idle seconds]
//
// VELMORA_PROBE_WAIT (seconds, 900 by default) bounds the wait for foreign WebKit processes; a
// negative value measures beside them (on a machine shared with other work, where only the ratios
// between subjects of the same run mean anything);
// VELMORA_PROBE_CHROMIUM names the Chromium executable ("chromium" on the PATH by default,
// "none" leaves Chromium out).

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// --- ending what the probe started ----------------------------------------------------------

// The process group of the run in progress (0 when none); read by the signal handlers.
std::atomic<pid_t> g_running_group{0};
volatile sig_atomic_t g_stop = 0;

// A file of /proc/<pid>, empty when the process has gone (also in the middle of the read,
// where a stream would throw).
std::string read_proc(int pid, const char* name) {
  std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

std::string name_of(int pid) {
  std::string name = read_proc(pid, "comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

int parent_of(int pid) {
  std::string text = read_proc(pid, "stat");
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  char state;
  int ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

std::vector<int> all_pids() {
  std::vector<int> pids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos) pids.push_back(std::stoi(name));
  }
  return pids;
}

// `root` and every process below it.
std::set<int> tree_of(int root) {
  std::map<int, int> parents;
  for (int pid : all_pids()) parents[pid] = parent_of(pid);
  std::set<int> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parents) {
      if (!tree.count(pid) && tree.count(ppid)) grew = tree.insert(pid).second || grew;
    }
  }
  return tree;
}

// Ends every process below the probe. The probe is a subreaper, so what its programs left
// behind (a web process whose parent has gone) is still below it.
void end_descendants() {
  const int self = getpid();
  for (int round = 0; round < 3; ++round) {
    auto tree = tree_of(self);
    tree.erase(self);
    if (tree.empty()) break;
    for (int p : tree) kill(p, SIGKILL);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// Ends one run's program: SIGTERM first so that it leaves through its own exit, then
// everything below the probe.
void end_run(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 60 && waitpid(pid, nullptr, WNOHANG) != pid; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(-pid, SIGKILL);
  g_running_group = 0;
  end_descendants();
}

void on_stop_signal(int) {
  g_stop = 1;
}

// A crash of the probe itself: end the run's process group (what a signal handler may do),
// then die of the same signal.
void on_crash_signal(int signal) {
  pid_t group = g_running_group.load();
  if (group > 0) kill(-group, SIGKILL);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void install_handlers() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  struct sigaction stop {};
  stop.sa_handler = on_stop_signal;
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &stop, nullptr);
  for (int s : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) ::signal(s, on_crash_signal);
  std::atexit(end_descendants);
}

// --- X -------------------------------------------------------------------------------------

// A window can go between listing and reading it (helper windows come and go during a
// start): the request fails with BadWindow, BadDrawable or BadMatch, and the probe skips it.
int skip_x_error(Display*, XErrorEvent*) {
  return 0;
}

int on_x_io_error(Display*) {
  std::fprintf(stderr, "startup probe: the X server went away\n");
  end_descendants();
  std::_Exit(1);
}

// A viewable top-level window at least 900 pixels wide (the main window or the bare one).
std::optional<Window> big_window(Display* display) {
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned count = 0;
  std::optional<Window> found;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
        a.width >= 900 && a.height >= 500)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// Whether the lower four fifths of `window` (below any menu bar) show more than one colour.
// The whole area is read, every pixel of it: a page that is mostly one colour (a notice in the
// middle of a white page) has few rows that are not, and rows sampled at fixed heights miss them
// as soon as the layout moves.
bool painted(Display* display, Window window) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a)) return false;
  const int top = a.height / 5;
  const int height = a.height - top;
  if (a.width <= 0 || height <= 0) return false;
  XImage* area = XGetImage(display, window, 0, top, static_cast<unsigned>(a.width),
                           static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!area) return false;
  bool mixed = false;
  if (area->bits_per_pixel == 32) {
    const auto first = *reinterpret_cast<const std::uint32_t*>(area->data);
    for (int y = 0; y < height && !mixed; ++y) {
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(area->data + y * area->bytes_per_line);
      // Only the colour bits: the pad byte of a 24-bit visual holds anything.
      for (int x = 0; x < a.width && !mixed; ++x) mixed = ((row[x] ^ first) & 0xffffffu) != 0;
    }
  } else {
    const unsigned long first = XGetPixel(area, 0, 0);
    for (int y = 0; y < height && !mixed; ++y)
      for (int x = 0; x < a.width && !mixed; ++x) mixed = XGetPixel(area, x, y) != first;
  }
  XDestroyImage(area);
  return mixed;
}

// --- the network namespace -----------------------------------------------------------------

bool write_file(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Moves the probe (and so everything it starts) into a network namespace of its own with
// loopback up and nothing else. Root may do it at once; anyone else through a user namespace
// that maps them to root inside. Must run before the probe starts a thread.
bool isolate_network(std::string& how) {
  if (unshare(CLONE_NEWNET) == 0) {
    how = "a network namespace of its own";
  } else {
    const auto uid = getuid();
    const auto gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    write_file("/proc/self/setgroups", "deny");
    if (!write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
    how = "a user and network namespace of its own";
  }
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(s, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP | IFF_RUNNING;
  up = up && ioctl(s, SIOCSIFFLAGS, &request) == 0;
  close(s);
  if (!up) return false;
  // Only loopback is there.
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool only_loopback = true;
  for (auto* a = list; a; a = a->ifa_next) only_loopback &= std::strcmp(a->ifa_name, "lo") == 0;
  freeifaddrs(list);
  return only_loopback;
}

// --- foreign WebKit processes --------------------------------------------------------------

// The WebKit web processes on the machine that are not below the probe.
std::vector<int> foreign_web_processes() {
  auto ours = tree_of(getpid());
  std::vector<int> found;
  for (int pid : all_pids()) {
    // /proc's comm holds the first 15 characters of "WebKitWebProcess".
    if (!ours.count(pid) && name_of(pid) == "WebKitWebProces") found.push_back(pid);
  }
  return found;
}

std::string pid_list(const std::vector<int>& pids) {
  std::string text;
  for (int p : pids) text += (text.empty() ? "" : ", ") + std::to_string(p);
  return text;
}

struct Quiet {
  Clock::time_point deadline;
  int waits = 0;         // how many times the probe waited
  double waited_s = 0;   // how long in all
  int spoiled_runs = 0;  // runs measured again
  bool beside = false;   // measure beside foreign web processes
};

// Waits until no foreign web process runs; false when the deadline passed first.
bool wait_for_quiet(Quiet& quiet) {
  if (quiet.beside) return true;
  auto others = foreign_web_processes();
  if (others.empty()) return true;
  std::printf("waiting: WebKit web processes of another program run (pid %s)\n",
              pid_list(others).c_str());
  std::fflush(stdout);
  ++quiet.waits;
  const auto start = Clock::now();
  while (!g_stop && Clock::now() < quiet.deadline) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (foreign_web_processes().empty()) {
      // Windowed test suites start one program after another: a short quiet spell between
      // two of them is not the end of the suite.
      std::this_thread::sleep_for(std::chrono::seconds(3));
      if (foreign_web_processes().empty()) break;
    }
  }
  quiet.waited_s += std::chrono::duration<double>(Clock::now() - start).count();
  return foreign_web_processes().empty();
}

// --- a loopback server for the Chromium window ---------------------------------------------

const char* content_type(const std::string& path) {
  auto ends = [&](const char* suffix) {
    return path.size() >= std::strlen(suffix) &&
           path.compare(path.size() - std::strlen(suffix), std::string::npos, suffix) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".json")) return "application/json";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".png")) return "image/png";
  if (ends(".wasm")) return "application/wasm";
  return "application/octet-stream";
}

// Serves the front end's folder over HTTP/1.0 on 127.0.0.1, any unknown path answered with
// the index page, as the program's own scheme answers.
class FolderServer {
 public:
  explicit FolderServer(std::string root) : root_(std::move(root)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    std::thread([this] { accept_loop(); }).detach();
  }
  int port() const { return port_; }

 private:
  void accept_loop() {
    for (;;) {
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::thread([this, client] { answer(client); }).detach();
    }
  }
  void answer(int client) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      auto n = read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    std::string path = "/";
    if (auto first = head.find(' '); first != std::string::npos) {
      auto second = head.find(' ', first + 1);
      path = head.substr(first + 1, second - first - 1);
    }
    path = path.substr(0, path.find_first_of("?#"));
    std::string body;
    if (path == "/" || path.find("..") != std::string::npos || !read_file(root_ + path, body)) {
      path = "/index.html";
      read_file(root_ + path, body);
    }
    std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: " + std::string(content_type(path)) +
                        "\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < reply.size();) {
      auto n = write(client, reply.data() + sent, reply.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    close(client);
  }
  static bool read_file(const std::string& path, std::string& out) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
  }

  std::string root_;
  int listener_ = -1;
  int port_ = 0;
};

// A folder holding an empty page, painted in two colours side by side (as the front end's frame
// is) the moment the window shows: the floor of a web view's start.
std::string empty_page_folder() {
  char folder_template[] = "/tmp/velmora-probe-page-XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (!folder) return "";
  std::ofstream(std::string(folder) + "/index.html")
      << "<!doctype html><html><head><meta charset=\"utf-8\"><title>empty</title></head>"
         "<body style=\"margin:0;height:100vh;background:linear-gradient(90deg,#f4f4f5 240px,"
         "#fff 240px)\"></body></html>\n";
  return folder;
}

std::string find_on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    auto candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// --- one run -------------------------------------------------------------------------------

struct Run {
  double paint_ms = 0;
  double pss_mib = 0;
  int processes = 0;
  std::map<std::string, double> mib_by_name;  // summed over processes of one name
  // CPU time spent until the paint, summed over the processes of one name: less disturbed by
  // a loaded machine than the time to the paint, and it says which process did the work.
  std::map<std::string, double> cpu_ms_by_name;
  bool disturbed = false;  // another program's web process ran when the memory was read
};

double pss_kib(int pid) {
  std::istringstream rollup(read_proc(pid, "smaps_rollup"));
  std::string key;
  double value = 0;
  while (rollup >> key) {
    if (key == "Pss:") {
      rollup >> value;
      return value;
    }
  }
  return 0;
}

// The CPU time of every thread `pid` still has, in milliseconds (the scheduler's own account,
// in nanoseconds; threads that have ended are not counted).
double cpu_ms(int pid) {
  double ns = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    double on_cpu = 0;
    if (in >> on_cpu) ns += on_cpu;
  }
  return ns / 1e6;
}

// `argv` may name "{home}", replaced by the run's home folder. Without a paint, `failure` says
// why: the program ended first, or nothing painted in time.
std::optional<Run> run_once(Display* display, const std::vector<std::string>& argv, int idle_s,
                            std::string& failure) {
  char home_template[] = "/tmp/velmora-probe-XXXXXX";
  const char* home = mkdtemp(home_template);
  if (!home) return std::nullopt;
  std::vector<std::string> args_text;
  for (auto a : argv) {
    if (auto at = a.find("{home}"); at != std::string::npos) a.replace(at, 6, home);
    args_text.push_back(a);
  }
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string h = home;
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", (h + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (h + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (h + "/cache").c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : args_text) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  g_running_group = pid;
  std::optional<Run> result;
  const auto deadline = start + std::chrono::seconds(60);
  failure = "nothing painted within 60 s";
  while (!g_stop && Clock::now() < deadline) {
    if (int status = 0; waitpid(pid, &status, WNOHANG) == pid) {
      failure = "its program ended before a paint (" +
                (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                   : "signal " + std::to_string(WTERMSIG(status))) +
                ")";
      break;
    }
    auto window = big_window(display);
    if (window && painted(display, *window)) {
      Run run;
      run.paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      auto painting = tree_of(getpid());
      painting.erase(getpid());
      for (int p : painting) run.cpu_ms_by_name[name_of(p)] += cpu_ms(p);
      for (int i = 0; i < idle_s * 10 && !g_stop; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      // Below the probe, so that what the program's children left behind counts too.
      auto tree = tree_of(getpid());
      tree.erase(getpid());
      double total = 0;
      for (int p : tree) {
        double kib = pss_kib(p);
        total += kib;
        run.mib_by_name[name_of(p)] += kib / 1024;
      }
      run.pss_mib = total / 1024;
      run.processes = static_cast<int>(tree.size());
      run.disturbed = !foreign_web_processes().empty();
      result = run;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  end_run(pid);
  std::error_code ec;
  fs::remove_all(home, ec);
  // The display settles before the next start.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return result;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Subject {
  Subject(std::string l, std::vector<std::string> a) : label(std::move(l)), argv(std::move(a)) {}
  std::string label;
  std::vector<std::string> argv;
  std::vector<double> paint_ms, pss_mib;
  std::map<std::string, std::vector<double>> mib_by_name;
  std::vector<double> cpu_ms;  // all processes together
  std::map<std::string, std::vector<double>> cpu_ms_by_name;
  int processes = 0;
};

double total(const std::map<std::string, double>& by_name) {
  double sum = 0;
  for (const auto& [name, value] : by_name) sum += value;
  return sum;
}

// The largest values first, down to `least`, each with `digits` decimals.
std::string by_process(const std::map<std::string, double>& values, double least = 1,
                       int digits = 1) {
  std::vector<std::pair<double, std::string>> parts;
  for (const auto& [name, value] : values) parts.emplace_back(value, name);
  std::sort(parts.rbegin(), parts.rend());
  std::string text;
  for (const auto& [value, name] : parts) {
    if (value < least) break;
    char part[96];
    std::snprintf(part, sizeof part, "%s%s %.*f", text.empty() ? "" : ", ", name.c_str(), digits,
                  value);
    text += part;
  }
  return text;
}

std::map<std::string, double> medians_of(const std::map<std::string, std::vector<double>>& runs) {
  std::map<std::string, double> out;
  for (const auto& [name, values] : runs) out[name] = median(values);
  return out;
}

void print_ratio(const char* what, const Subject& a, const Subject& b) {
  if (a.paint_ms.empty() || b.paint_ms.empty()) return;
  std::printf("  %s: start %.2fx (CPU time to the paint %.2fx), idle memory %.2fx\n", what,
              median(a.paint_ms) / median(b.paint_ms), median(a.cpu_ms) / median(b.cpu_ms),
              median(a.pss_mib) / median(b.pss_mib));
}

// What the front end costs at start in one web view: its start on the front end beside its
// start on an empty page.
void print_front_end(const char* what, const Subject* on_front_end, const Subject* on_empty) {
  if (!on_front_end || !on_empty) return;
  std::printf(
      "  the front end's own start in the %s: %+.0f ms to the paint (%.0f against %.0f), %+.0f "
      "ms of CPU\n",
      what, median(on_front_end->paint_ms) - median(on_empty->paint_ms),
      median(on_front_end->paint_ms), median(on_empty->paint_ms),
      median(on_front_end->cpu_ms) - median(on_empty->cpu_ms));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <program> <bare program> <dist folder> [rounds] [idle s]\n",
                 argv[0]);
    return 2;
  }
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  const int idle_s = argc > 5 ? std::atoi(argv[5]) : 4;
  const char* wait_text = std::getenv("VELMORA_PROBE_WAIT");
  const int wait_s = wait_text ? std::atoi(wait_text) : 900;

  std::string how;
  if (!isolate_network(how)) {
    std::fprintf(stderr,
                 "startup probe: cannot make a network namespace holding only loopback "
                 "(unshare: %s); refusing to measure\n",
                 std::strerror(errno));
    return 1;
  }
  install_handlers();
  XSetErrorHandler(skip_x_error);
  XSetIOErrorHandler(on_x_io_error);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "startup probe: no X display (run it under xvfb-run)\n");
    return 1;
  }
  std::printf("the programs run in %s, with only loopback\n", how.c_str());

  const std::string dist = fs::absolute(argv[3]).string();
  const std::string empty = empty_page_folder();
  std::vector<Subject> subjects;
  subjects.emplace_back("program", std::vector<std::string>{fs::absolute(argv[1]).string()});
  subjects.emplace_back("bare", std::vector<std::string>{fs::absolute(argv[2]).string(), dist});
  if (!empty.empty())
    subjects.emplace_back("empty", std::vector<std::string>{fs::absolute(argv[2]).string(), empty});
  const char* chromium_choice = std::getenv("VELMORA_PROBE_CHROMIUM");
  const std::string chromium = find_on_path(chromium_choice ? chromium_choice : "chromium");
  std::optional<FolderServer> server, empty_server;
  auto chromium_at = [&](int port) {
    return std::vector<std::string>{chromium,
                                    "--no-sandbox",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--no-first-run",
                                    "--no-default-browser-check",
                                    "--password-store=basic",
                                    "--user-data-dir={home}/chromium",
                                    "--window-size=1360,880",
                                    "--app=http://127.0.0.1:" + std::to_string(port) + "/"};
  };
  if (!chromium.empty()) {
    server.emplace(dist);
    if (server->port() > 0) subjects.emplace_back("chromium", chromium_at(server->port()));
    if (!empty.empty()) {
      empty_server.emplace(empty);
      if (empty_server->port() > 0)
        subjects.emplace_back("cr-empty", chromium_at(empty_server->port()));
    }
  } else {
    std::printf("Chromium is not installed (scripts/bench-setup installs it): left out\n");
  }
  auto measured = [&](const std::string& label) -> const Subject* {
    for (const auto& s : subjects)
      if (s.label == label && !s.paint_ms.empty()) return &s;
    return nullptr;
  };

  Quiet quiet{Clock::now() + std::chrono::seconds(std::max(wait_s, 0))};
  quiet.beside = wait_s < 0;
  if (quiet.beside)
    std::printf("measuring beside other programs' WebKit web processes: compare within this run\n");
  const int n = static_cast<int>(subjects.size());
  bool refused = false;
  for (int round = 0; round < rounds && !g_stop && !refused; ++round) {
    // In turns, and which goes first turns every round, so that load falls on all alike.
    for (int turn = 0; turn < n && !g_stop && !refused; ++turn) {
      auto& subject = subjects[static_cast<std::size_t>((round + turn) % n)];
      std::optional<Run> run;
      std::string failure;
      for (int attempt = 0; attempt < 4 && !g_stop; ++attempt) {
        if (!wait_for_quiet(quiet)) {
          std::printf(
              "WebKit web processes of another program ran for all of %d s (pid %s): no "
              "further runs; the figures below are of the runs measured so far\n",
              wait_s, pid_list(foreign_web_processes()).c_str());
          refused = true;
          break;
        }
        run = run_once(display, subject.argv, idle_s, failure);
        if (quiet.beside || (!(run && run->disturbed) && foreign_web_processes().empty())) break;
        // Another program's web process appeared during the run: measure it again.
        std::printf("round %d %-9s measured again: another WebKit web process appeared\n",
                    round + 1, subject.label.c_str());
        ++quiet.spoiled_runs;
        run.reset();
        failure = "another program's WebKit web process appeared in every attempt";
      }
      if (!run) {
        if (!g_stop && !refused)
          std::fprintf(stderr, "startup probe: round %d %s not measured: %s\n", round + 1,
                       subject.label.c_str(), failure.c_str());
        continue;
      }
      std::printf(
          "round %d %-9s paint %6.0f ms (CPU %5.0f ms: %s)  PSS %6.1f MiB in %d processes "
          "(MiB: %s)\n",
          round + 1, subject.label.c_str(), run->paint_ms, total(run->cpu_ms_by_name),
          by_process(run->cpu_ms_by_name, 5, 0).c_str(), run->pss_mib, run->processes,
          by_process(run->mib_by_name).c_str());
      std::fflush(stdout);
      subject.paint_ms.push_back(run->paint_ms);
      subject.pss_mib.push_back(run->pss_mib);
      subject.processes = run->processes;
      for (const auto& [name, mib] : run->mib_by_name) subject.mib_by_name[name].push_back(mib);
      subject.cpu_ms.push_back(total(run->cpu_ms_by_name));
      for (const auto& [name, ms] : run->cpu_ms_by_name) subject.cpu_ms_by_name[name].push_back(ms);
    }
  }
  end_descendants();
  if (g_stop) {
    std::fprintf(stderr, "startup probe: stopped\n");
    return 1;
  }
  if (quiet.waits || quiet.spoiled_runs) {
    std::printf(
        "waited %.0f s in %d waits for other programs' WebKit processes; %d runs measured "
        "again\n",
        quiet.waited_s, quiet.waits, quiet.spoiled_runs);
  }
  for (const auto& s : subjects) {
    if (s.paint_ms.empty()) continue;
    std::printf(
        "%-9s start to first paint median %5.0f ms (CPU time to it %5.0f ms: %s); idle PSS "
        "median %6.1f MiB in %d processes (MiB: %s)\n",
        s.label.c_str(), median(s.paint_ms), median(s.cpu_ms),
        by_process(medians_of(s.cpu_ms_by_name), 5, 0).c_str(), median(s.pss_mib), s.processes,
        by_process(medians_of(s.mib_by_name)).c_str());
  }
  std::printf("ratios of the medians:\n");
  const Subject* program = measured("program");
  const Subject* bare = measured("bare");
  const Subject* chromium_window = measured("chromium");
  if (program && bare) print_ratio("program / bare web view", *program, *bare);
  if (program && chromium_window)
    print_ratio("program / Chromium app window", *program, *chromium_window);
  if (bare && chromium_window)
    print_ratio("bare web view / Chromium app window", *bare, *chromium_window);
  print_front_end("bare web view", bare, measured("empty"));
  print_front_end("Chromium app window", chromium_window, measured("cr-empty"));
  XCloseDisplay(display);
  std::error_code ec;
  fs::remove_all(empty, ec);
  return refused || !program || !bare ? 1 : 0;
}
