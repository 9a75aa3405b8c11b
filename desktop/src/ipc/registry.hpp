#pragma once
// A table of named calls that the modules fill at start-up, in the manner of a web-view
// library's `expose(name, fn)`: each row has a name, a kind, a reader that takes its typed
// arguments from the call (through `Args`) and a handler that receives them once read. The
// program keeps two tables: its own commands and the page's shell operations
// ("shell:<area>.<operation>"). The dispatcher (src/lib) looks a call up, refuses it when a
// read fails, and runs the row on its thread; it knows no particular row.
//
//   struct OpenZorl { std::string id; bool local; };
//   commands.sync(
//       "open_zorl",
//       [](Args& a) { return OpenZorl{a.text("zorlId"),
//       a.optional_boolean("local").value_or(false)}; },
//       [](const shell::App& app, OpenZorl args) -> Reply { ... });
//   commands.async("companion_bind", read_zorl,
//                  [](shell::App app, ZorlArgs args) -> Task<Reply> { co_return ...; });
//
// A registry is filled on the main thread before the event loop runs and only read after.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ipc/args.hpp"
#include "ipc/reply.hpp"
#include "shell/app.hpp"

namespace velmora::ipc {

template <typename T>
using Task = boost::asio::awaitable<T>;

// "sync" rows run on the main thread and answer before they return; "async" rows run as a
// task on the async run time; "inline" rows run on the main thread inside the dispatcher.
enum class Kind { sync, async, inline_ };
std::string_view kind_name(Kind kind);

// What a row gives for one call: nothing (a read failed, or the reader only described its
// keys), the reply of a row that ran (sync, inline), or the task of an async row, not started.
using Outcome = std::variant<std::monostate, Reply, Task<Reply>>;

struct Row {
  std::string name;
  Kind kind = Kind::sync;
  // False for a row that the program does not carry out (a shell operation that the
  // capability grants but the front end never calls): it reads its arguments as the table says
  // and answers that it is not supported. The page's tests read it from the table, to check
  // that the page calls none of them.
  bool available = true;
  // Reads the arguments through `args`; when they could be read, runs the handler (sync,
  // inline) or answers its task (async). Main thread.
  std::function<Outcome(const shell::App& app, Args& args)> run;
};

class Registry {
 public:
  // A row with typed arguments: `read(Args&)` answers a value of any type T, and `handle`
  // receives it: `Reply(const shell::App&, T)` for sync and inline rows,
  // `Task<Reply>(shell::App, T)` for async ones.
  template <typename Read, typename Handle>
  void sync(std::string name, Read read, Handle handle) {
    add_now(std::move(name), Kind::sync, std::move(read), std::move(handle));
  }
  template <typename Read, typename Handle>
  void inline_(std::string name, Read read, Handle handle) {
    add_now(std::move(name), Kind::inline_, std::move(read), std::move(handle));
  }
  template <typename Read, typename Handle>
  void async(std::string name, Read read, Handle handle) {
    auto shared = std::make_shared<Handle>(std::move(handle));
    add(Row{std::move(name), Kind::async, true,
            [read = std::move(read), shared](const shell::App& app, Args& args) -> Outcome {
              auto typed = read(args);
              if (args.failed() || args.is_describing()) return std::monostate{};
              return call_async(shared, app, std::move(typed));
            }});
  }

  // Rows without arguments: `handle` takes only the application handle.
  template <typename Handle>
  void sync(std::string name, Handle handle) {
    sync(std::move(name), no_args, drop_args(std::move(handle)));
  }
  template <typename Handle>
  void async(std::string name, Handle handle) {
    async(std::move(name), no_args, drop_args_async(std::move(handle)));
  }

  // A row that reads its arguments with `read` and then always answers `answer`, at once
  // whatever its kind: a command switched off in this program.
  template <typename Read>
  void fixed(std::string name, Kind kind, Read read, Reply answer) {
    add_fixed(std::move(name), kind, true, std::move(read), std::move(answer));
  }
  // The same for a row that the program does not carry out (listed as not available).
  template <typename Read>
  void unavailable(std::string name, Kind kind, Read read, Reply answer) {
    add_fixed(std::move(name), kind, false, std::move(read), std::move(answer));
  }

  // Adds `row`; a name registers once (a second row of the same name is a programming error
  // and aborts).
  void add(Row row);

  const Row* find(std::string_view name) const;
  const std::vector<Row>& rows() const { return rows_; }

  // What `row`'s reader reads, in order.
  static std::vector<KeyInfo> describe(const Row& row);
  // The whole table as JSON: a list of {"name", "kind", "available", "args": [{"key",
  // "type", "required"}]}, in registration order.
  Json table() const;

 private:
  struct NoArgs {};
  static NoArgs no_args(Args&) { return {}; }
  template <typename Handle>
  static auto drop_args(Handle handle) {
    return [handle = std::move(handle)](const shell::App& app, NoArgs) { return handle(app); };
  }
  template <typename Handle>
  static auto drop_args_async(Handle handle) {
    return [handle = std::move(handle)](shell::App app, NoArgs) { return handle(std::move(app)); };
  }

  template <typename Read, typename Handle>
  void add_now(std::string name, Kind kind, Read read, Handle handle) {
    add(Row{std::move(name), kind, true,
            [read = std::move(read), handle = std::move(handle)](const shell::App& app,
                                                                 Args& args) -> Outcome {
              auto typed = read(args);
              if (args.failed() || args.is_describing()) return std::monostate{};
              return Reply(handle(app, std::move(typed)));
            }});
  }

  template <typename Read>
  void add_fixed(std::string name, Kind kind, bool available, Read read, Reply answer) {
    add(Row{std::move(name), kind, available,
            [read = std::move(read), answer = std::move(answer)](const shell::App&,
                                                                 Args& args) -> Outcome {
              (void)read(args);
              if (args.failed() || args.is_describing()) return std::monostate{};
              return answer;
            }});
  }

  // Keeps the handler alive for as long as its task runs.
  template <typename Handle, typename T>
  static Task<Reply> call_async(std::shared_ptr<Handle> handle, shell::App app, T args) {
    co_return co_await (*handle)(std::move(app), std::move(args));
  }

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };
  std::vector<Row> rows_;
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index_;
};

}  // namespace velmora::ipc
