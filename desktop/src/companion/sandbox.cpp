// The sandbox's policy, the tool's arguments and the result: everything of the sandboxed
// shell that does not touch a process (that is sandbox_run.cpp).

#include "companion/sandbox.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "companion/tools.hpp"
#include "text/utf8.hpp"

namespace velmora::companion::sandbox {

// --- the tool's arguments and approval -------------------------------------------------

std::chrono::seconds time_limit(const Json& args) {
  if (!args.is_object()) return DEFAULT_LIMIT;
  auto it = args.find("timeoutSeconds");
  if (it == args.end() || !it->is_number_integer()) return DEFAULT_LIMIT;
  std::uint64_t seconds = 0;
  if (it->is_number_unsigned()) {
    seconds = it->get<std::uint64_t>();
  } else {
    auto signed_value = it->get<std::int64_t>();
    if (signed_value < 0) return DEFAULT_LIMIT;
    seconds = static_cast<std::uint64_t>(signed_value);
  }
  seconds = std::clamp<std::uint64_t>(seconds, MIN_LIMIT.count(), MAX_LIMIT.count());
  return std::chrono::seconds(seconds);
}

std::optional<ShellCall> read_call(const Json& args) {
  auto command = json::get_string(args, "command");
  if (!command) return std::nullopt;
  ShellCall call;
  call.command = std::move(*command);
  call.network = json::get_bool(args, "network").value_or(false);
  call.limit = time_limit(args);
  return call;
}

std::optional<ApprovalAsk> network_approval(const ShellCall& call) {
  if (!call.network) return std::nullopt;
  return ApprovalAsk{"shell_network", call.command, "", {"once"}};
}

// --- the result ------------------------------------------------------------------------

Json to_json(const Exec& exec) {
  Json out = Json::object();
  out["exitCode"] = exec.exit_code ? Json(*exec.exit_code) : Json(nullptr);
  out["stdout"] = exec.out;
  out["stderr"] = exec.err;
  out["timedOut"] = exec.timed_out;
  out["truncated"] = exec.truncated;
  return out;
}

// --- the policy ------------------------------------------------------------------------

namespace {

// `path` as a profile string: backslashes doubled, double quotes escaped, in double quotes.
std::string quoted(const fs::path& path) {
  std::string text = text::repair_utf8(path.native());
  std::string out;
  out.reserve(text.size() + 8);
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// The host's system folders that the sandbox shows read-only (links are kept as links).
constexpr std::array<std::string_view, 9> SYSTEM_FOLDERS = {
    "/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc", "/opt"};

void add(std::vector<std::string>& args, std::initializer_list<std::string_view> items) {
  for (auto item : items) args.emplace_back(item);
}

// Where the sandbox's resolver file goes: /etc/resolv.conf, or the file its links lead to
// (bubblewrap would follow them from the link); none when there is none, as on the host.
std::optional<fs::path> resolver_path() {
  const fs::path conf = "/etc/resolv.conf";
  std::error_code ec;
  auto status = fs::symlink_status(conf, ec);
  if (ec || !fs::exists(status)) return std::nullopt;
  if (!fs::is_symlink(status)) return conf;
  auto target = fs::weakly_canonical(conf, ec);
  if (ec) return std::nullopt;
  return target;
}

}  // namespace

std::string profile(const fs::path& workspace, bool network) {
  std::string w = quoted(workspace);
  std::string out =
      "(version 1)\n"
      "(deny default)\n"
      "(import \"bsd.sb\")\n"
      "(allow process-exec* process-fork)\n"
      "(allow file-read*\n"
      "  (subpath \"/usr\") (subpath \"/bin\") (subpath \"/sbin\") (subpath \"/System\") "
      "(subpath \"/Library\")\n"
      "  (subpath \"/private/etc\") (subpath \"/private/var/db\") "
      "(subpath \"/private/var/select\") (subpath \"/dev\")\n"
      "  (subpath \"/opt/homebrew\") (subpath \"/Applications/Xcode.app\")\n"
      "  (literal \"/\") (literal \"/private\") (literal \"/private/var\") (literal \"/Users\")\n";
  out += "  (subpath " + w + "))\n";
  out += "(allow file-write* (subpath " + w +
         ") (literal \"/dev/null\") (literal \"/dev/dtracehelper\") (regex #\"^/dev/tty\") "
         "(regex #\"^/dev/fd/\"))\n";
  if (network) out += "(allow network*)";
  return out;
}

std::vector<std::string> bwrap_arguments(const fs::path& workspace, bool network,
                                         const fs::path& supervisor) {
  std::vector<std::string> args;
  // The command's processes end with bubblewrap (and, through the process namespace, with
  // the shell); a session of their own keeps them off any terminal of the program.
  add(args, {"--die-with-parent", "--new-session", "--unshare-pid", "--unshare-ipc"});
  if (network) {
    add(args, {"--info-fd", std::to_string(INFO_FD), "--block-fd", std::to_string(BLOCK_FD)});
  } else {
    add(args, {"--unshare-net"});
  }
  add(args, {"--cap-drop", "ALL"});
  for (std::string_view folder : SYSTEM_FOLDERS) {
    std::error_code ec;
    fs::path path(folder);
    auto status = fs::symlink_status(path, ec);
    if (ec) continue;
    if (fs::is_symlink(status)) {
      auto target = fs::read_symlink(path, ec);
      if (!ec) add(args, {"--symlink", target.native(), path.native()});
    } else if (fs::is_directory(status)) {
      add(args, {"--ro-bind", path.native(), path.native()});
    }
  }
  add(args, {"--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp"});
  if (network) {
    // The host's name servers may be on its loopback, which the namespace does not reach:
    // look-ups go to the namespace's own resolver, at the file /etc/resolv.conf leads to.
    if (auto path = resolver_path())
      add(args, {"--ro-bind-data", std::to_string(RESOLVER_FD), path->native()});
  }
  add(args, {"--bind", workspace.native(), workspace.native()});
  add(args, {"--ro-bind", supervisor.native(), supervisor.native()});
  // Everything else, the folders made on the way to the workspace included, is read-only.
  add(args, {"--remount-ro", "/", "--chdir", workspace.native(), "--"});
  return args;
}

std::vector<std::string> network_prefix(const fs::path& unshare) {
  return {unshare.native(), "--user", "--map-current-user", "--net", "--"};
}

std::vector<std::string> slirp_arguments(const fs::path& slirp, int pid) {
  return {slirp.native(),
          "--configure",
          "--mtu=65520",
          "--disable-host-loopback",
          "--enable-seccomp",
          "--ready-fd=3",
          "--exit-fd=4",
          std::to_string(pid),
          "tap0"};
}

std::string resolver_file() {
  return "nameserver " + std::string(SANDBOX_RESOLVER) + "\n";
}

std::vector<std::string> shell_environment(const fs::path& workspace) {
  return {"PATH=" + std::string(SHELL_PATH), "HOME=" + workspace.native(),
          "TMPDIR=" + (workspace / TMP_FOLDER).native(), "LANG=" + std::string(SHELL_LANG),
          "TERM=" + std::string(SHELL_TERM)};
}

// --- output ----------------------------------------------------------------------------

void CappedBuffer::add(std::string_view bytes) {
  if (bytes.empty()) return;
  std::size_t room = OUTPUT_CAP - std::min(OUTPUT_CAP, bytes_.size());
  if (bytes.size() > room) truncated_ = true;
  bytes_.append(bytes.substr(0, room));
}

std::pair<std::string, bool> CappedBuffer::finish() const {
  return {text::repair_utf8(bytes_), truncated_};
}

ShellRequest request_for(const ShellCall& call, fs::path workspace) {
  ShellRequest request;
  request.command = call.command;
  request.workspace = std::move(workspace);
  request.limit = call.limit;
  request.network = call.network;
  return request;
}

}  // namespace velmora::companion::sandbox
