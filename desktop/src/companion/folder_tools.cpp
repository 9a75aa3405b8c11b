#include "companion/folder_tools.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "companion/tools.hpp"
#include "text/utf8.hpp"

namespace velmora::companion::tools {
namespace {

// Below the home folder, each with everything below it.
constexpr std::string_view HOME_PLACES[] = {
    ".ssh",
    ".gnupg",
    ".aws",
    ".config/gcloud",
    ".kube",
    ".docker",
    ".netrc",
    ".npmrc",
    ".pypirc",
    "Library/Keychains",
    "Library/Cookies",
    "Library/Safari",
    "Library/Mail",
    "Library/Messages",
    // This system's own stores of secrets and browser data.
    ".local/share/keyrings",
    ".password-store",
    ".mozilla",
    ".config/chromium",
};

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// An XDG base folder variable: the XDG rules ignore a relative value.
std::string xdg(const char* name) {
  std::string value = env_text(name);
  return !value.empty() && value.front() == '/' ? value : std::string();
}

// The home folder the password database gives the current user.
std::string password_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == ERANGE &&
         buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  return found && found->pw_dir ? std::string(found->pw_dir) : std::string();
}

// The XDG folder `base`, else `fallback` below the home folder; an empty path when neither
// can be named.
fs::path base_folder(const std::string& base, const std::string& home, const char* fallback) {
  if (!base.empty()) return fs::path(base);
  if (!home.empty()) return fs::path(home) / fallback;
  return {};
}

// Opens the canonical path `path` from the system's root without following any link: after
// the checks were made on its text, nothing but that very path can be reached.
Result<files::Resolved> open_canonical(const fs::path& path) {
  auto root = files::open_root("/");
  if (!root) return root.error();
  files::BeneathOptions options;
  options.follow_links = false;
  auto item = files::resolve_beneath(*root, path.relative_path().native(), options);
  if (!item) return ErrorKind::not_found;
  return item;
}

// Opens the admitted item, only while its folder is still the one that was checked: a folder
// moved away and another moved into its place (the user's secrets, say) while the user was
// asked, or since the check, is not the folder the answer was about. The item itself may have
// been saved anew in that folder.
Result<files::Resolved> open_admitted(const FolderTarget& target) {
  auto item = open_canonical(target.path);
  if (!item) return item.error();
  struct stat folder {};
  if (target.path == target.folder) {
    folder = item->stat;
  } else if (!item->parent || ::fstat(item->parent.get(), &folder) != 0) {
    return ErrorKind::not_found;
  }
  if (folder.st_dev != target.folder_device || folder.st_ino != target.folder_inode)
    return ErrorKind::not_found;
  return item;
}

using Admitted = std::variant<FolderTarget, std::string>;

}  // namespace

Read<MacListArgs> read_mac_files_list(const Json& args) {
  auto path = text_arg(args, "path");
  if (!path) return missing("path");
  return MacListArgs{std::move(*path), text_arg(args, "reason").value_or("")};
}

Read<MacReadArgs> read_mac_files_read(const Json& args) {
  auto path = text_arg(args, "path");
  if (!path) return missing("path");
  return MacReadArgs{std::move(*path), text_arg(args, "reason").value_or(""),
                     unsigned_arg(args, "offset").value_or(0)};
}

PlacesEnv read_places_env() {
  PlacesEnv env;
  env.home = env_text("HOME");
  if (env.home.empty()) env.home = password_home();
  env.xdg_data = xdg("XDG_DATA_HOME");
  env.xdg_config = xdg("XDG_CONFIG_HOME");
  env.xdg_cache = xdg("XDG_CACHE_HOME");
  return env;
}

std::vector<fs::path> sensitive_places(const PlacesEnv& env, std::string_view app_id,
                                       const std::optional<fs::path>& companion) {
  const std::string id(app_id);
  std::vector<fs::path> out;
  fs::path data = base_folder(env.xdg_data, env.home, ".local/share");
  out.push_back(data.empty() ? fs::path() : data / id);  // empty: every path is refused
  for (const auto& [base, fallback] :
       {std::pair{&env.xdg_config, ".config"}, std::pair{&env.xdg_cache, ".cache"}}) {
    fs::path folder = base_folder(*base, env.home, fallback);
    if (!folder.empty()) out.push_back(folder / id);
  }
  if (companion && !companion->empty()) out.push_back(*companion);
  if (!env.home.empty()) {
    fs::path home(env.home);
    out.push_back(home / "Library" / "Caches" / id);
    for (auto place : HOME_PLACES) out.push_back(home / place);
  }
  if (!env.xdg_data.empty()) out.push_back(fs::path(env.xdg_data) / "keyrings");
  if (!env.xdg_config.empty()) out.push_back(fs::path(env.xdg_config) / "chromium");
  return out;
}

bool sensitive(const fs::path& path, const std::vector<fs::path>& places) {
  for (const auto& place : places) {
    if (path_inside(path, place)) return true;  // the empty place holds every path
    if (place.empty()) continue;
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(place, ec);
    if (!ec && path_inside(path, canonical)) return true;
  }
  return false;
}

FolderPolicy folder_policy(std::string_view app_id, const std::optional<fs::path>& companion) {
  const char* home = std::getenv("HOME");
  std::string tilde = home && text::valid_utf8(home) ? home : "";
  return FolderPolicy{std::move(tilde), sensitive_places(read_places_env(), app_id, companion)};
}

std::variant<FolderTarget, std::string> folder_target(std::string_view text,
                                                      const FolderPolicy& policy) {
  fs::path given(expand(text, policy.tilde_home));
  if (!given.is_absolute()) return std::string("path_must_be_absolute");
  // The given form first: a sensitive place is refused before anything is looked up in it.
  if (sensitive(given.lexically_normal(), policy.sensitive)) return std::string("path_not_allowed");
  std::error_code ec;
  fs::path canonical = fs::canonical(given, ec);
  if (ec) return std::string("not_found");
  if (sensitive(canonical, policy.sensitive)) return std::string("path_not_allowed");
  bool is_folder = fs::is_directory(canonical, ec);
  fs::path folder = is_folder ? canonical : canonical.parent_path();
  auto checked = open_canonical(folder);
  if (!checked || !S_ISDIR(checked->stat.st_mode)) return std::string("not_found");
  return FolderTarget{canonical, folder, checked->stat.st_dev, checked->stat.st_ino};
}

ApprovalAsk folder_approval(const FolderTarget& target, std::string_view reason) {
  return ApprovalAsk{std::string(MAC_FILES),
                     text::repair_utf8(target.path.native()),
                     short_text(reason, std::string::npos),
                     {"once", "session", "always"}};
}

Task<Admitted> ensure_folder_allowed(std::shared_ptr<Agent> agent, std::string path,
                                     std::string reason,
                                     std::shared_ptr<const FolderPolicy> policy) {
  auto target = folder_target(path, *policy);
  auto* checked = std::get_if<FolderTarget>(&target);
  if (!checked || agent->dir_granted(checked->folder)) co_return target;
  fs::path folder = checked->folder;
  GrantSteps grant{[agent, folder] { agent->grant_dir(folder); },
                   [agent, folder] { agent->remember_dir(folder); }};
  auto denied = co_await approve(agent, folder_approval(*checked, reason), std::move(grant));
  if (denied) co_return *denied;
  co_return target;
}

Task<ToolOutcome> mac_files_list(std::shared_ptr<Agent> agent, MacListArgs args,
                                 std::shared_ptr<const FolderPolicy> policy) {
  auto admitted = co_await ensure_folder_allowed(std::move(agent), std::move(args.path),
                                                 std::move(args.reason), std::move(policy));
  if (auto* code = std::get_if<std::string>(&admitted)) co_return tool_error(std::move(*code));
  auto item = open_admitted(std::get<FolderTarget>(admitted));
  if (!item) co_return tool_error("not_found");
  if (!S_ISDIR(item->stat.st_mode)) co_return tool_error("not_a_folder");
  co_return listing(*item);
}

Task<ToolOutcome> mac_files_read(std::shared_ptr<Agent> agent, MacReadArgs args,
                                 std::shared_ptr<const FolderPolicy> policy) {
  auto admitted = co_await ensure_folder_allowed(std::move(agent), std::move(args.path),
                                                 std::move(args.reason), std::move(policy));
  if (auto* code = std::get_if<std::string>(&admitted)) co_return tool_error(std::move(*code));
  auto item = open_admitted(std::get<FolderTarget>(admitted));
  if (!item) co_return tool_error("not_found");
  co_return read_text(*item, args.offset);
}

void register_folder_tools(ToolTable& tools, std::shared_ptr<const FolderPolicy> policy) {
  tools.add("mac_files_list", MAC_FILES, read_mac_files_list,
            [policy](std::shared_ptr<Agent> agent, MacListArgs args) {
              return mac_files_list(std::move(agent), std::move(args), policy);
            });
  tools.add("mac_files_read", MAC_FILES, read_mac_files_read,
            [policy](std::shared_ptr<Agent> agent, MacReadArgs args) {
              return mac_files_read(std::move(agent), std::move(args), policy);
            });
}

}  // namespace velmora::companion::tools
