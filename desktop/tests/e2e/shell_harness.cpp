// A small program on the real GTK backend for the shell's windowed tests: a main and a quick
// window on the app origin and a few test commands. Lines on stdout mark its progress.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/gtk/gtk.hpp"
#include "shell/json.hpp"
#include "text/ascii.hpp"

namespace shell = velmora::shell;
using velmora::Json;

namespace {

// Shared by the invoke handler, the navigation policy and a detached thread, each holding a
// shared_ptr. The mutex guards the plain fields; the flag is atomic so that the thread can set it
// without the lock.
struct HarnessState {
  std::mutex mutex;
  int echo_calls = 0;
  std::vector<Json> order;
  std::vector<Json> reports;
  std::vector<Json> navigations;  // what the main window's policy was asked
  std::atomic<bool> forever_stopped{false};
};

// Global because serve_scheme is registered as a plain function and is given no state. The count
// is never reset, unlike the log below.
std::atomic<int> g_scheme_hits{0};
// Every request the harness scheme was handed: its URL, origin and headers.
std::mutex g_scheme_mutex;
// Guarded by g_scheme_mutex, not by the mutex in HarnessState.
std::vector<Json> g_scheme_log;

// Flushes after each line because stdout is usually block-buffered when it is a pipe, and a test
// waiting for a line would not see it in time.
void say(const std::string& line) {
  std::printf("harness: %s\n", line.c_str());
  std::fflush(stdout);
}

// Sends `count` items into `channel` from a thread of its own, waiting whenever the channel
// is full, then ends it.
void stream(shell::Channel channel, int count, std::size_t size, bool bytes) {
  // The thread outlives this call, so it works on copies of the arguments.
  std::thread([=] {
    for (int i = 0; i < count; ++i) {
      while (!channel.has_room()) std::this_thread::sleep_for(std::chrono::microseconds(200));
      bool sent;
      if (bytes) {
        // Each byte item is filled with the low byte of its index, then its first four bytes are
        // overwritten with the index, lowest byte first. Item 258 is filled with 2 and starts 2,
        // 1, 0, 0. A receiver can thus check both order and content. Sizes under four keep only
        // the bytes that fit.
        shell::Bytes data(size, static_cast<std::uint8_t>(i & 0xff));
        for (int b = 0; b < 4 && b < static_cast<int>(size); ++b)
          data[b] = static_cast<std::uint8_t>(static_cast<unsigned>(i) >> (8 * b));
        sent = channel.send_bytes(std::move(data));
      } else {
        // JSON items carry just their index; `size` has no effect on them.
        sent = channel.send(Json{{"n", i}});
      }
      // A failed send ends the thread at once, without the closing end() call.
      if (!sent) return;
    }
    channel.end();
  }).detach();
}

// Sends until the channel turns an item down, then raises the flag that the "status" command
// reports. That is how a test learns that the sender noticed its channel was gone.
void forever(shell::Channel channel, std::shared_ptr<HarnessState> state) {
  std::thread([=] {
    for (int i = 0;; ++i) {
      if (!channel.send(Json{{"n", i}})) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    state->forever_stopped = true;
  }).detach();
}

// Returns false for a command it does not know and leaves the resolver untouched. Every known
// command settles the resolver once before returning true, including the early returns for a
// missing channel.
bool handle(shell::App& app, const std::shared_ptr<HarnessState>& state, shell::Invocation& inv) {
  const Json empty = Json::object();
  // A call with a raw body may have no JSON arguments; the empty object then lets the lookups
  // below fall back to their defaults.
  const Json& args = inv.args() ? *inv.args() : empty;
  const auto& cmd = inv.command;
  if (cmd == "echo") {
    {
      // The lock covers only the counter and is released before the call is answered.
      std::lock_guard lock(state->mutex);
      ++state->echo_calls;
    }
    if (inv.raw()) {
      inv.resolver.resolve_bytes(*inv.raw());
    } else {
      auto header = velmora::text::find_header(inv.headers, "x-test");
      inv.resolver.resolve(Json{{"args", args},
                                {"header", header ? Json(std::string(*header)) : Json()},
                                {"label", inv.window_label},
                                {"from_app_page", inv.from_app_page}});
    }
  } else if (cmd == "fail") {
    inv.resolver.reject(Json{{"code", "boom"}});
  } else if (cmd == "calls") {
    std::lock_guard lock(state->mutex);
    inv.resolver.resolve(Json{{"echo", state->echo_calls}, {"scheme", g_scheme_hits.load()}});
  } else if (cmd == "order") {
    std::lock_guard lock(state->mutex);
    // A call without `n` is recorded as null, so it still takes its place in the order.
    state->order.push_back(args.value("n", Json()));
    inv.resolver.resolve(nullptr);
  } else if (cmd == "order_list") {
    std::lock_guard lock(state->mutex);
    inv.resolver.resolve(Json(state->order));
    // Reading the list empties it, so the next reader sees only later calls. "reports" differs: it
    // keeps its entries, and asking again returns them all.
    state->order.clear();
  } else if (cmd == "stream") {
    auto channel = inv.channel(args.value("channel", Json()));
    if (!channel) {
      inv.resolver.refuse("no channel");
      return true;
    }
    // Only starts the sender. The answer below does not wait for the items, so they may arrive
    // before or after it. With the default count of 0 the channel is simply ended.
    stream(*channel, args.value("count", 0), args.value("size", std::size_t{0}),
           args.value("kind", std::string()) == "bytes");
    inv.resolver.resolve(nullptr);
  } else if (cmd == "forever") {
    auto channel = inv.channel(args.value("channel", Json()));
    if (!channel) {
      inv.resolver.refuse("no channel");
      return true;
    }
    // Must come before the thread starts; otherwise a sender that fails at once could raise the
    // flag and have it cleared again. It also wipes the result of an earlier run.
    state->forever_stopped = false;
    forever(*channel, state);
    inv.resolver.resolve(nullptr);
  } else if (cmd == "status") {
    inv.resolver.resolve(Json{{"forever_stopped", state->forever_stopped.load()}});
  } else if (cmd == "emit") {
    // From another thread, as the program's emits often are.
    std::thread([app, args] {
      // The join below means emit_to has returned before the command is answered. It also blocks
      // the handler meanwhile, so emit_to must not wait for this thread.
      app.emit_to(args.value("label", std::string()), args.value("event", std::string()),
                  args.value("payload", Json()));
    }).join();
    inv.resolver.resolve(nullptr);
  } else if (cmd == "report") {
    std::lock_guard lock(state->mutex);
    state->reports.push_back(args);
    inv.resolver.resolve(nullptr);
  } else if (cmd == "reports") {
    std::lock_guard lock(state->mutex);
    inv.resolver.resolve(Json(state->reports));
  } else if (cmd == "scheme_log") {
    std::lock_guard lock(g_scheme_mutex);
    inv.resolver.resolve(Json(g_scheme_log));
    g_scheme_log.clear();
  } else if (cmd == "navigations") {
    std::lock_guard lock(state->mutex);
    inv.resolver.resolve(Json(state->navigations));
    state->navigations.clear();
  } else {
    return false;
  }
  return true;
}

// A scheme of the program's own: echoes the request, or streams three chunks.
void serve_scheme(shell::SchemeRequest request, shell::Responder responder) {
  ++g_scheme_hits;
  {
    // Names are lowercased so that a test can look them up by one spelling. If two names differ
    // only in case, the later value replaces the earlier.
    Json headers = Json::object();
    for (const auto& [name, value] : request.headers)
      headers[velmora::text::ascii_lower(name)] = value;
    std::lock_guard lock(g_scheme_mutex);
    g_scheme_log.push_back(
        Json{{"url", request.url}, {"method", request.method}, {"headers", headers}});
  }
  // Searches the whole URL, so a match in the query counts as well as one in the path.
  if (request.url.find("/stream") != std::string::npos) {
    auto body = responder.respond_stream(200, {{"Content-Type", "text/plain"}});
    std::thread([body] {
      for (const char* part : {"one ", "two ", "three"}) {
        std::string text = part;
        body->write(shell::Bytes(text.begin(), text.end()));
        // The pause spaces the chunks out, giving a page the chance to see them arrive one by one.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
      body->finish();
    }).detach();
    return;
  }
  if (request.url.find("/silent") != std::string::npos) return;  // dropped: answers 500
  Json echo{{"url", request.url},
            {"method", request.method},
            {"body", std::string(request.body.begin(), request.body.end())},
            {"origin", request.origin},
            {"label", request.window_label}};
  auto text = velmora::json::dump(echo);
  // The unusual status and the extra header let a page tell that both were passed through and not
  // filled in by default.
  responder.respond({201,
                     {{"Content-Type", "application/json"}, {"x-harness", "yes"}},
                     {text.begin(), text.end()}});
}

// The quick window's page listens for "ping" and reports what it hears.
constexpr const char* kQuickScript = R"JS(
if (window.__SHELL__) {
  const shell = window.__SHELL__;
  shell.listen("ping", (e) => shell.invoke("report", { label: shell.label, heard: e }))
    .then(() => shell.invoke("report", { label: shell.label, ready: true }));
}
)JS";

}  // namespace

// Arguments are read first because the backend is made from the finished config. The scheme, hooks
// and setup are all registered before run is called.
int main(int argc, char** argv) {
  shell::AppConfig config;
  config.app_id = "app.velmora.ShellHarness";
  config.automation_window = "main";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--automation") {
      config.automation = true;
    } else {
      config.args.push_back(arg);
    }
  }
  auto state = std::make_shared<HarnessState>();
  shell::Builder builder(config, velmora::shell::gtk::make_backend(config));
  shell::App app = builder.app();
  builder.scheme("harness", serve_scheme);
  builder.on_invoke(
      [state](shell::App& a, shell::Invocation& inv) { return handle(a, state, inv); });
  builder.on_second_instance([](shell::App&, std::vector<std::string> args, std::string) {
    say("second-instance " + velmora::json::dump(Json(args)));
  });
  // An error from either window is returned as the setup's status, and "ready" is printed only
  // after both windows have been built.
  builder.setup([state](shell::App& a) -> shell::Status {
    shell::WindowPlan main;
    main.label = "main";
    main.bridge = true;
    main.title = "harness main";
    main.width = 800;
    main.height = 600;
    // The tests visit pages of other origins in this window; only its main frame's "blob:"
    // navigations are refused. What the policy was asked is recorded.
    main.on_navigation = [state](shell::App&, std::string_view url, shell::NavigationFrame frame) {
      bool sub = frame == shell::NavigationFrame::sub;
      std::lock_guard lock(state->mutex);
      // Recorded before the decision, so refused navigations appear in the log too.
      state->navigations.push_back(Json{{"url", url}, {"frame", sub ? "sub" : "main"}});
      // True lets the navigation go on. A "blob:" URL is therefore refused in the main frame but
      // allowed in a sub frame.
      return sub || !shell::is_blob_url(url);
    };
    auto m = a.build_window(main);
    if (!m) return m.error();
    shell::WindowPlan quick;
    quick.label = "quick";
    quick.bridge = true;
    quick.title = "harness quick";
    quick.width = 400;
    quick.height = 300;
    quick.focused = false;
    // The script reports ready only after its listen call has resolved, so a test that waits for
    // that report can emit "ping" knowing the page is listening.
    quick.init_script = kQuickScript;
    // Its page has no background of its own: what shows is the window's.
    quick.transparent = true;
    // Light and dark get the same colour, so what shows does not depend on the theme.
    quick.opaque_light = quick.opaque_dark = 0x00C000;
    auto q = a.build_window(quick);
    if (!q) return q.error();
    say("ready");
    return shell::ok_status();
  });
  int code = builder.run([](shell::App&, shell::RunEvent&) {});
  // Printed after the run loop has returned, with the same code the process exits with.
  say("exit " + std::to_string(code));
  return code;
}
