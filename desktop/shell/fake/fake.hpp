#pragma once
// The recording backend: windows, pages, emits and scheme answers live in memory, and a
// test drives focus, page invokes and run events. Main-thread work is queued and runs when
// the test drains the queue, never inline.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/backend.hpp"
#include "shell/transport.hpp"

namespace velmora::shell::fake {

// A page load's stream as the page reads it: every frame the shell delivered, read at once.
struct FakeStream final : PageStream {
  explicit FakeStream(ReadReport report) : on_read(std::move(report)) {}
  void deliver(std::vector<Frame> frames) override;
  void finish() override;

  ReadReport on_read;
  mutable std::mutex mutex;
  std::vector<Frame> frames;
  std::size_t batches = 0;  // deliveries after the hello frame
  bool finished = false;
};

// A web view of the recording backend: a window's, or one that a test loads pages into
// without building a window. The transport's rules are the shell's own (`ViewCore`).
class FakeView : public ViewCore {
 public:
  using ViewCore::ViewCore;
  // The stream of the latest page load (null before the first).
  std::shared_ptr<FakeStream> stream() const { return stream_; }

 protected:
  std::shared_ptr<PageStream> open_stream(ReadReport on_read) override;

 private:
  std::shared_ptr<FakeStream> stream_;
};

struct FakeTab;

struct FakeWindow final : WindowBackend, FakeView {
  explicit FakeWindow(WindowPlan s)
      : FakeView(s.label, s.bridge),
        plan(std::move(s)),
        visible(plan.visible),
        focused(plan.focused),
        current_url(plan.url) {}
  const std::string& label() const override { return plan.label; }
  void show() override { visible = true; }
  void hide() override {
    visible = false;
    focused = false;
  }
  void set_focus() override { focused = true; }
  void unminimize() override { minimized = false; }
  bool is_visible() const override { return visible; }
  bool is_focused() const override { return focused; }
  bool is_minimized() const override { return minimized; }
  void set_size(double w, double h) override {
    plan.width = w;
    plan.height = h;
  }
  void center() override { ++centered; }
  void set_always_on_top(bool on) override { plan.always_on_top = on; }
  Status set_zoom(double factor) override;
  void set_theme(std::optional<Theme> t) override { theme = t; }
  void eval(const std::string& script) override { scripts.push_back(script); }
  void navigate(const std::string& url) override { current_url = url; }
  std::string url() const override { return current_url; }
  void reload() override { ++reloads; }
  void close() override {
    closed = true;
    visible = false;
  }
  WindowGeometry geometry() const override {
    return WindowGeometry{position,  plan.width, plan.height,
                          maximized, fullscreen, plan.decorations};
  }
  void set_position(int x, int y) override { position = std::pair{x, y}; }
  std::vector<WorkArea> work_areas() const override { return areas; }
  void set_maximized(bool on) override { maximized = on; }
  void set_fullscreen(bool on) override { fullscreen = on; }
  void start_dragging() override { ++drags; }
  void toggle_maximize() override { maximized = !maximized; }

  WindowPlan plan;
  bool visible, focused, minimized = false, closed = false;
  std::string current_url;
  std::optional<double> zoom;
  bool fail_zoom = false;
  std::optional<Theme> theme;
  std::vector<std::string> scripts;
  int centered = 0, reloads = 0;
  std::optional<std::pair<int, int>> position;
  // One 1920 x 1080 monitor, unless a test says otherwise.
  std::vector<WorkArea> areas{WorkArea{0, 0, 1920, 1080, true}};
  bool maximized = false, fullscreen = false;
  int drags = 0;
};

// A page load as the test sees it: the frames the shell delivered, decoded, and what the
// page's bridge puts in its requests.
struct FakePage {
  std::shared_ptr<Page> page;  // null when the load opened no page (no bridge, another origin)
  std::shared_ptr<FakeView> view;
  std::shared_ptr<FakeStream> stream;
  std::string origin{APP_ORIGIN};  // the Origin of the page's requests
  std::string token;               // from the stream's hello frame
  std::shared_ptr<std::atomic<std::uint64_t>> next_seq =
      std::make_shared<std::atomic<std::uint64_t>>(0);

  // Every JSON item of `channel` in order (bytes items as JSON arrays of numbers are not
  // made: see `bytes`).
  std::vector<Json> items(std::uint32_t channel) const;
  std::vector<Bytes> bytes(std::uint32_t channel) const;
  bool ended(std::uint32_t channel) const;
  // Every event delivered: {"event", "payload"} objects in order.
  std::vector<Json> events() const;
  // How many batches (deliveries) the page got.
  std::size_t batches() const;
};

class FakeBackend final : public Backend, public std::enable_shared_from_this<FakeBackend> {
 public:
  void post_main(std::function<void()> fn) override;
  void register_scheme(const std::string& name, SchemeHandler handler) override;
  int run(AppCore& core) override;
  void quit(int code) override;
  Result<std::shared_ptr<WindowBackend>> build_window(const WindowPlan& plan) override;
  // Drops the queued work and the tabs' handlers that the program left (they hold the
  // application); windows and tabs stay for a test to look at.
  void end() override;
  // Tabs live in shell/fake/tab.cpp.
  Result<std::shared_ptr<TabBackend>> build_tab(WindowBackend& parent,
                                                const TabPlan& plan) override;

  // Runs queued main-thread work until the queue is empty (work queued meanwhile runs too).
  // Answers how many tasks ran.
  std::size_t drain();
  // Drains until `done()` holds or `timeout` passes, waiting for work from other threads.
  bool drain_until(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));
  std::size_t queued() const;

  std::shared_ptr<FakeWindow> window(const std::string& label) const;
  void fail_windows(bool fail) { fail_windows_ = fail; }
  // The last tab built with `label` (closed ones stay until a new one takes the label).
  std::shared_ptr<FakeTab> tab(const std::string& label) const;
  void fail_tabs(bool fail) { fail_tabs_ = fail; }
  std::optional<int> quit_code() const { return quit_code_; }
  const std::vector<std::string>& schemes() const { return scheme_names_; }

  // Commits a load of `url` in the web view labelled `label` (the window's; a label without
  // a window has a web view of its own, with the bridge) and, when that opens a page load,
  // claims its stream as the page's bridge does.
  FakePage load_page(AppCore& core, const std::string& label,
                     std::string url = std::string(APP_ORIGIN) + "/");
  // A navigation of window `label`'s web view to `url` in `frame`, asked about as the web
  // view asks: answers whether it may load (the window's policy, or the shell's rule).
  bool navigate(AppCore& core, const std::string& label, std::string_view url,
                NavigationFrame frame = NavigationFrame::main);
  // The web view labelled `label`, made when there is none.
  std::shared_ptr<FakeView> view(const std::string& label);

  // A request to the ipc scheme and its answer, as the page reads it.
  struct Call {
    mutable std::mutex mutex;
    std::optional<Answer> answer;
    int status = 0;
    Headers headers;
    bool streamed = false;  // answered with the page load's stream
    bool done() const;
    Answer get() const;
  };
  // Sends an invocation through the transport as the page's bridge does (its token, its next
  // sequence number, the header names); the answer lands in the returned slot.
  std::shared_ptr<Call> invoke(AppCore& core, const FakePage& page, std::string command,
                               Json args = Json::object(), Headers headers = {});
  std::shared_ptr<Call> invoke_raw(AppCore& core, const FakePage& page, std::string command,
                                   Bytes body, Headers headers = {});
  // Sends `request` to the ipc scheme as web view `label` would, with `origin` as its Origin.
  std::shared_ptr<Call> request(AppCore& core, const std::string& label, std::string origin,
                                IpcRequest request);
  // The headers of the page's next invocation (token, sequence number, `headers` and their
  // names, Content-Type `type`); takes its sequence number.
  Headers bridge_headers(const FakePage& page, Headers headers, std::string type);
  // An invocation that the shell marks as not coming from an app page, handed to the core
  // past the transport (which refuses such calls first): for the program's own checks.
  std::shared_ptr<Call> invoke_untrusted(AppCore& core, std::string label, std::string command,
                                         Json args = Json::object());
  // Runs an invocation and drains until it is answered.
  Answer call(AppCore& core, const FakePage& page, std::string command, Json args = Json::object());

  // Asks a scheme handler; the answer lands in the returned slot. A streamed answer's chunks
  // join its `body`; it is done once the stream has ended or failed. A page that `holds` its
  // reading takes none of them until `read_on`: what was written meanwhile counts as unread.
  struct Fetch {
    mutable std::mutex mutex;
    std::optional<SchemeResponse> response;
    bool streamed = false;
    std::size_t chunks = 0;
    bool ended = false;
    bool failed = false;
    bool holding = false;
    std::size_t unread = 0;
    std::size_t most_unread = 0;  // the peak of `unread`
    bool writer_waits = false;    // the writer asked to be told when the page has read on
    std::function<void()> ready;
    bool done() const;
    // The page reads what it holds and everything after it at once.
    void read_on();
  };
  std::shared_ptr<Fetch> fetch(const std::string& scheme, SchemeRequest request,
                               bool holds = false);

 private:
  std::shared_ptr<Call> send(AppCore& core, Invocation inv);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::uint64_t wakes_ = 0;  // answers and fetches that arrived from other threads
  void wake();
  std::map<std::string, SchemeHandler> schemes_;
  std::vector<std::string> scheme_names_;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
  std::map<std::string, std::shared_ptr<FakeView>> views_;  // web views without a window
  bool fail_windows_ = false;
  std::map<std::string, std::shared_ptr<FakeTab>> tabs_;
  bool fail_tabs_ = false;
  std::optional<int> quit_code_;
};

}  // namespace velmora::shell::fake
