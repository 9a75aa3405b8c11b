#pragma once
// The sandboxed shell behind the tool "shell_exec": one command of an agent runs in its
// workspace with a cleared environment, a time limit and capped output, and may read the
// system's tool folders and its workspace, write only in its workspace, and reach the network
// only when the user approved it for this one command.
//
// The policy is written as the macOS sandbox profile (`profile`), which is what
// "/usr/bin/sandbox-exec" runs around "/bin/zsh" there. Here the same policy runs under
// bubblewrap around zsh (`bwrap_arguments`): a new root that holds the system folders
// read-only, the workspace writable, a private /tmp, a minimal /dev and a /proc of the
// sandbox's own process namespace, a network namespace of its own, no capabilities, a session
// of its own, and every process of the sandbox ending with it. A command without network access
// has only a loopback device there. A command with network access gets user-mode networking
// (slirp4netns) into that namespace: it reaches the outside the way the program's own
// connections do, but nothing on the host's loopback (the program's listeners) and nothing
// bound to the program's network namespace (the display's socket among them), and nothing is
// forwarded into it. A small supervisor inside the sandbox (src/tools/shell_init.cpp) reports
// how the shell ended, so that a shell killed by a signal is told from one that exited, and a
// sandbox that could not be built from a command that failed.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "companion/service.hpp"
#include "companion/tools.hpp"
#include "runtime/runtime.hpp"
#include "shell/json.hpp"

namespace velmora::companion {
class ToolTable;
}

namespace velmora::companion::sandbox {

namespace fs = std::filesystem;

// Each output stream keeps at most this many bytes.
inline constexpr std::size_t OUTPUT_CAP = 20'000;
// Output is read in pieces of at most this many bytes.
inline constexpr std::size_t READ_CHUNK = 4'096;
// The time limits of a command.
inline constexpr std::chrono::seconds DEFAULT_LIMIT{60};
inline constexpr std::chrono::seconds MIN_LIMIT{1};
inline constexpr std::chrono::seconds MAX_LIMIT{300};

// The shell and what it is handed.
inline constexpr std::string_view SHELL = "/bin/zsh";
inline constexpr std::string_view SHELL_PATH =
    "/Library/Developer/CommandLineTools/usr/bin:/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin";
inline constexpr std::string_view SHELL_LANG = "en_US.UTF-8";
inline constexpr std::string_view SHELL_TERM = "dumb";
// The folder inside the workspace that TMPDIR names.
inline constexpr std::string_view TMP_FOLDER = ".tmp";
// The default bubblewrap, and the supervisor's file name beside the running program.
inline constexpr std::string_view BWRAP = "/usr/bin/bwrap";
// What a command with network access needs besides: util-linux's unshare makes the network
// namespace (with a user namespace that owns it), slirp4netns connects it to the outside.
inline constexpr std::string_view UNSHARE = "/usr/bin/unshare";
inline constexpr std::string_view SLIRP = "/usr/bin/slirp4netns";
// The name server inside such a namespace: slirp4netns's, which asks the host's resolver.
inline constexpr std::string_view SANDBOX_RESOLVER = "10.0.2.3";
inline constexpr std::string_view SUPERVISOR_NAME = "velmora-shell-init";

// The tool's codes besides its result.
inline constexpr std::string_view MISSING_COMMAND = "missing_command";
inline constexpr std::string_view DENIED_BY_USER = tools::DENIED_BY_USER;
inline constexpr std::string_view WORKSPACE_UNAVAILABLE = "workspace_unavailable";
inline constexpr std::string_view SANDBOX_UNAVAILABLE = "sandbox_unavailable";
// A command with network access cannot get the network of its own it needs (slirp4netns is
// not installed, or could not connect the namespace): it is not run.
inline constexpr std::string_view NETWORK_UNAVAILABLE = "network_unavailable";
inline constexpr std::string_view FAILED = "failed";

// --- the tool's arguments and approval -------------------------------------------------

// One "shell_exec" call as its arguments give it.
struct ShellCall {
  std::string command;
  bool network = false;  // "network" is the JSON value true
  std::chrono::seconds limit = DEFAULT_LIMIT;
};

// The time limit "timeoutSeconds" asks for: a non-negative integer, 0 counting as 1 and more
// than 300 as 300; absent, negative, fractional or any other value gives 60. Any thread.
std::chrono::seconds time_limit(const Json& args);

// Reads a call's arguments; none when "command" is absent or not text (the tool then answers
// `MISSING_COMMAND`). Any thread.
std::optional<ShellCall> read_call(const Json& args);

// A question for the user, as the tools ask it.
using ApprovalAsk = tools::ApprovalAsk;

// The approval a call needs before it runs: with network access, every time, kind
// "shell_network", the whole command as it will run as subject, no detail and "once" as the
// only option (nothing is remembered, so the next command asks again); without network
// access, none. A deny or the time-out makes the call answer `DENIED_BY_USER`; a command too
// long to be shown whole is not asked and answers `tools::TOO_LARGE`. Any thread.
std::optional<ApprovalAsk> network_approval(const ShellCall& call);

// --- the result ------------------------------------------------------------------------

// What a command did.
struct Exec {
  // The shell's exit status when it exited normally; none when a signal ended it, the time
  // limit killed it, or waiting for it failed.
  std::optional<int> exit_code;
  std::string out;         // the first 20,000 bytes of its standard output, as valid UTF-8
  std::string err;         // the same for its standard error
  bool timed_out = false;  // the time limit was reached and the shell was killed
  bool truncated = false;  // one of the streams gave more than 20,000 bytes
  friend bool operator==(const Exec&, const Exec&) = default;
};

// {"exitCode", "stdout", "stderr", "timedOut", "truncated"}, in this order. Any thread.
Json to_json(const Exec& exec);

// --- the policy ------------------------------------------------------------------------

// The macOS sandbox profile for a command in `workspace` (canonical), with or without
// network access. The path is written as a quoted string: bytes that are not UTF-8 become
// U+FFFD, backslashes are doubled and double quotes escaped. Any thread.
std::string profile(const fs::path& workspace, bool network);

// The descriptors bubblewrap is handed for a command with network access: it writes its
// child's details to INFO_FD once the namespaces are made, waits for a byte on BLOCK_FD before
// it starts the supervisor (the network is connected by then), and reads the namespace's
// resolver file from RESOLVER_FD.
inline constexpr int INFO_FD = 4;
inline constexpr int BLOCK_FD = 5;
inline constexpr int RESOLVER_FD = 6;

// The same policy as bubblewrap's arguments, up to and including the "--" that ends them.
// `supervisor` is bound read-only at its own path. Without network access bubblewrap makes the
// network namespace; with it, the namespace bubblewrap starts in is already one of its own
// (`network_prefix`), and the resolver file is replaced where /etc/resolv.conf leads. Reads
// which system folders are links. Any thread.
std::vector<std::string> bwrap_arguments(const fs::path& workspace, bool network,
                                         const fs::path& supervisor);

// What bubblewrap is started under for a command with network access: `unshare` making a user
// and network namespace, the user keeping their own id in it.
std::vector<std::string> network_prefix(const fs::path& unshare);

// slirp4netns's arguments for the network namespace of process `pid`: the interface
// configured, no way to the host's loopback, no port forwarded (there is no control socket),
// a system call filter; it reports on fd 3 when the network is up and ends when fd 4 closes.
std::vector<std::string> slirp_arguments(const fs::path& slirp, int pid);

// The resolver file of a namespace with network access.
std::string resolver_file();

// The environment the sandbox is started with, "NAME=value" each: exactly PATH, HOME (the
// workspace), TMPDIR (its ".tmp"), LANG and TERM. Any thread.
std::vector<std::string> shell_environment(const fs::path& workspace);

// --- output ----------------------------------------------------------------------------

// Keeps the first 20,000 bytes of a stream and notes whether more came.
class CappedBuffer {
 public:
  void add(std::string_view bytes);
  // The kept bytes as UTF-8 (invalid sequences, such as a character cut at the cap, become
  // U+FFFD) and the truncated flag.
  std::pair<std::string, bool> finish() const;

 private:
  std::string bytes_;
  bool truncated_ = false;
};

// One output pipe of a command, read on one strand.
struct OutputPipe {
  OutputPipe(boost::asio::any_io_executor strand, int fd) : pipe(std::move(strand), fd) {}
  boost::asio::posix::stream_descriptor pipe;
  bool stopped = false;
  // Ends the reading: what the pipe holds now is still taken. Call on the pipe's strand.
  void stop();
};

struct Capped {
  std::string text;
  bool truncated = false;
};

// Reads `output` to its end in pieces of at most 4,096 bytes, keeping the first 20,000 bytes
// and reading on after that, so the writer never blocks on a full pipe; a read error ends it
// like the end of the stream. Runs on the pipe's strand.
Task<Capped> read_capped(OutputPipe& output);

// --- running ---------------------------------------------------------------------------

struct ShellRequest {
  std::string command;
  // The agent's workspace folder; canonicalized here (an empty path is unavailable).
  fs::path workspace;
  // How long the shell may run (the tool gives 1 to 300 s; tests pass shorter ones).
  rt::Millis limit = DEFAULT_LIMIT;
  bool network = false;  // the user approved network access for this command
  // The clock of the time limit; none: the run time's.
  std::shared_ptr<rt::Clock> clock;
  // The programs; tests may point elsewhere. Supervisor none: `SUPERVISOR_NAME` beside the
  // running program.
  fs::path bwrap{BWRAP};
  std::optional<fs::path> supervisor;
  fs::path unshare{UNSHARE};
  fs::path slirp{SLIRP};
};

// Whether a command with network access can be given its network: both programs are there.
bool network_available(const fs::path& unshare = fs::path(UNSHARE),
                       const fs::path& slirp = fs::path(SLIRP));

// A command's outcome: its result, or one code (`WORKSPACE_UNAVAILABLE`,
// `SANDBOX_UNAVAILABLE`, `NETWORK_UNAVAILABLE`).
struct ShellOutcome {
  std::optional<Exec> exec;
  std::string code;
};

// The request for a call in `workspace`, after its approval.
ShellRequest request_for(const ShellCall& call, fs::path workspace);

// Runs one command in the sandbox and collects its output, on the async run time; the wait
// blocks no thread. Both output readers are bounded by the time limit too: when the shell is
// still running at the limit, the sandbox (the process group and every process of the
// sandbox) is killed and "timedOut" is set; when only a process that it left behind holds the
// output open, the sandbox is ended at the limit without "timedOut". A sandbox that cannot be
// built (bubblewrap or the supervisor missing, namespaces refused) answers
// `SANDBOX_UNAVAILABLE`: the command never runs outside it. A command with network access
// whose network cannot be connected answers `NETWORK_UNAVAILABLE` and never runs. Dropping the
// task kills the sandbox.
Task<ShellOutcome> run_shell(ShellRequest request);

// The supervisor beside the running program, when it is there.
std::optional<fs::path> default_supervisor();

// --- the tool ----------------------------------------------------------------------------

// Registers "shell_exec": reads the call (`read_call`), answers `NETWORK_UNAVAILABLE` without
// asking when network access is requested and cannot be given, asks `network_approval` when it
// is requested, runs the command in the calling agent's workspace (`run_shell`) and
// answers `to_json` of what it did, or one code. At start-up.
void register_tools(ToolTable& tools);

}  // namespace velmora::companion::sandbox
