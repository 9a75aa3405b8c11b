// Starts the program and the bare web view (bare_webview) in turns on the current X
// display, and takes from each run:
//   - the time from exec until the page has painted: the first moment one of eight rows
//     sampled across the lower four fifths of the new window (below any menu bar) holds more
//     than one colour, which the web view's empty background never does;
//   - the summed proportional set size (PSS) of the whole process tree (the program, its web,
//     network and sandbox processes) after a few seconds idle.
// Each run gets fresh home, configuration, data and cache folders. Prints the medians and the
// ratios program / bare.
//
//   startup_probe <program> <bare program> <dist folder> [rounds] [idle seconds]

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Run {
  double paint_ms = 0;
  double pss_mib = 0;
  int processes = 0;
  std::string by_process;  // "name MiB, ..." largest first
};

std::string name_of(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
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

// Whether one of the sampled rows of `window` shows more than one colour.
bool painted(Display* display, Window window) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a)) return false;
  for (int i = 0; i < 8; ++i) {
    int y = a.height / 5 + (a.height * 4 / 5 - 1) * i / 8;
    XImage* row =
        XGetImage(display, window, 0, y, static_cast<unsigned>(a.width), 1, AllPlanes, ZPixmap);
    if (!row) continue;
    unsigned long first = XGetPixel(row, 0, 0);
    bool mixed = false;
    for (int x = 1; x < a.width && !mixed; ++x) mixed = XGetPixel(row, x, 0) != first;
    XDestroyImage(row);
    if (mixed) return true;
  }
  return false;
}

int parent_of(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  char state;
  int ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

// `root` and every process below it.
std::set<int> tree_of(int root) {
  std::set<int> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const auto name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      int pid = std::stoi(name);
      if (tree.count(pid)) continue;
      if (tree.count(parent_of(pid))) grew = tree.insert(pid).second || grew;
    }
  }
  return tree;
}

double pss_kib(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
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

void end_tree(int pid) {
  auto tree = tree_of(pid);
  kill(pid, SIGTERM);
  for (int i = 0; i < 60; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (int p : tree) kill(p, SIGKILL);
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, WNOHANG);
}

std::optional<Run> run_once(Display* display, const std::vector<std::string>& argv, int idle_s) {
  char home_template[] = "/tmp/velmora-probe-XXXXXX";
  const char* home = mkdtemp(home_template);
  if (!home) return std::nullopt;
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    std::string h = home;
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", (h + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (h + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (h + "/cache").c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  std::optional<Run> result;
  const auto deadline = start + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    auto window = big_window(display);
    if (window && painted(display, *window)) {
      Run run;
      run.paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      std::this_thread::sleep_for(std::chrono::seconds(idle_s));
      double total = 0;
      auto tree = tree_of(pid);
      std::vector<std::pair<double, std::string>> parts;
      for (int p : tree) {
        double kib = pss_kib(p);
        total += kib;
        parts.emplace_back(kib, name_of(p));
      }
      std::sort(parts.rbegin(), parts.rend());
      for (const auto& [kib, name] : parts) {
        if (kib < 1024) break;
        char part[96];
        std::snprintf(part, sizeof part, "%s%s %.0f", run.by_process.empty() ? "" : ", ",
                      name.c_str(), kib / 1024);
        run.by_process += part;
      }
      run.pss_mib = total / 1024;
      run.processes = static_cast<int>(tree.size());
      result = run;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  end_tree(pid);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <program> <bare program> <dist folder> [rounds] [idle s]\n",
                 argv[0]);
    return 2;
  }
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  const int idle_s = argc > 5 ? std::atoi(argv[5]) : 4;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "startup probe: no X display (run it under xvfb-run)\n");
    return 1;
  }
  const std::vector<std::string> program{fs::absolute(argv[1]).string()};
  const std::vector<std::string> bare{fs::absolute(argv[2]).string(),
                                      fs::absolute(argv[3]).string()};
  std::vector<double> program_ms, bare_ms, program_mib, bare_mib;
  int program_procs = 0, bare_procs = 0;
  for (int round = 0; round < rounds; ++round) {
    // In turns, and which goes first alternates, so that load falls on both alike.
    for (int turn = 0; turn < 2; ++turn) {
      const bool is_program = (round + turn) % 2 == 0;
      auto run = run_once(display, is_program ? program : bare, idle_s);
      if (!run) {
        std::fprintf(stderr, "startup probe: %s never painted\n", is_program ? "program" : "bare");
        continue;
      }
      std::printf("round %d %-7s paint %6.0f ms  PSS %6.1f MiB in %d processes (MiB: %s)\n",
                  round + 1, is_program ? "program" : "bare", run->paint_ms, run->pss_mib,
                  run->processes, run->by_process.c_str());
      std::fflush(stdout);
      (is_program ? program_ms : bare_ms).push_back(run->paint_ms);
      (is_program ? program_mib : bare_mib).push_back(run->pss_mib);
      (is_program ? program_procs : bare_procs) = run->processes;
    }
  }
  XCloseDisplay(display);
  if (program_ms.empty() || bare_ms.empty()) return 1;
  std::printf(
      "start to first paint: program median %.0f ms, bare web view %.0f ms: ratio %.2fx\n"
      "idle memory (PSS, whole process tree): program median %.1f MiB in %d processes, bare "
      "%.1f MiB in %d: ratio %.2fx\n",
      median(program_ms), median(bare_ms), median(program_ms) / median(bare_ms),
      median(program_mib), program_procs, median(bare_mib), bare_procs,
      median(program_mib) / median(bare_mib));
  return 0;
}
