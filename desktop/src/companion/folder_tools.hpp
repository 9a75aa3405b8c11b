#pragma once
// The folder tools: outside its workspace an agent may list and read the user's files
// ("mac_files_list", "mac_files_read") only folder by folder, with the user's consent, and
// never in a sensitive place. A path is expanded ("~"), made canonical, checked against the
// sensitive places in its given and its canonical form, and its folder (the path itself when
// it is a folder, else its parent) must be granted for the session or remembered, or the
// user is asked ("mac_files": once, for the session or always; a grant covers the folder and
// everything below it). Only then is the item opened, along its canonical path without
// following any link, and only while its folder is the very one that was checked (the same
// file system object), so neither a link put on the way after the checks nor another folder
// moved into the place of the one the user was asked about leads anywhere. Listing and
// reading are those of the workspace tools, with the same limits.
//
// Sensitive places on this system: the program's data folder (which also holds the web
// view's data and the agents' folders), configuration and cache folders, the companion
// folder in use, and below the home folder ".ssh", ".gnupg", ".aws", ".config/gcloud",
// ".kube", ".docker", ".netrc", ".npmrc", ".pypirc", "Library/Keychains", "Library/Cookies",
// "Library/Safari", "Library/Mail", "Library/Messages", "Library/Caches/<identifier>",
// ".local/share/keyrings", ".password-store", ".mozilla" and ".config/chromium" (with the
// XDG folders' own "keyrings" and "chromium" where those are set). Without HOME the home
// folder is the password database's. A data folder that cannot be named refuses every path.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "companion/agent.hpp"
#include "companion/fs_tools.hpp"

namespace velmora::companion::tools {

// The approval kind the folder tools ask.
inline constexpr std::string_view MAC_FILES = "mac_files";
// The longest "reason" shown with an approval, in characters.

struct MacListArgs {
  std::string path;
  std::string reason;  // "reason" when it is text, else empty
};
struct MacReadArgs {
  std::string path;
  std::string reason;
  std::uint64_t offset = 0;  // "offset" when it is a whole non-negative number
};

// The readers: "missing_path" when "path" is absent or not text. Pure.
Read<MacListArgs> read_mac_files_list(const Json& args);
Read<MacReadArgs> read_mac_files_read(const Json& args);

// What the sensitive places are named from.
struct PlacesEnv {
  std::string home;  // HOME, else the password database's home folder; "" without either
  // XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME when absolute, else "".
  std::string xdg_data, xdg_config, xdg_cache;
};
// Reads the environment (and the password database without HOME). Any thread.
PlacesEnv read_places_env();

// The sensitive places for the program `app_id` whose companion folder is `companion`
// (none: nothing kept on disk), in the forms they are named. An empty path among them stands
// for a data folder that cannot be named. Pure.
std::vector<fs::path> sensitive_places(const PlacesEnv& env, std::string_view app_id,
                                       const std::optional<fs::path>& companion);

// True when `path` lies at or below one of `places` (whole components), comparing with each
// place as named and with its canonical form (the nearest existing part resolved), which is
// read now, so a place that became a link since start-up is still caught. Blocking (file
// metadata); any thread.
bool sensitive(const fs::path& path, const std::vector<fs::path>& places);

// What the folder tools need besides the agent, made once at start-up and shared.
struct FolderPolicy {
  std::string tilde_home;           // what "~" expands to: HOME as set, "" when unset
  std::vector<fs::path> sensitive;  // `sensitive_places`
};
// The policy of the running program, from the environment. Any thread.
FolderPolicy folder_policy(std::string_view app_id, const std::optional<fs::path>& companion);

// A checked path and the folder its grant is for.
struct FolderTarget {
  fs::path path;    // canonical
  fs::path folder;  // `path` when it is a folder, else its parent
  // The folder as it was checked: what the user is asked about and what is opened after.
  dev_t folder_device = 0;
  ino_t folder_inode = 0;
};

// The checks before any grant: "path_must_be_absolute" (relative after "~" expansion),
// "path_not_allowed" (sensitive in its given form, whether it exists or not, or in its
// canonical form), "not_found" (missing or cannot be resolved). Blocking; any thread.
std::variant<FolderTarget, std::string> folder_target(std::string_view path,
                                                      const FolderPolicy& policy);

// The "mac_files" approval for `target`: the canonical path as subject (not UTF-8 shown as
// U+FFFD), the whole reason with its white space collapsed as detail, "once", "session",
// "always". Pure.
ApprovalAsk folder_approval(const FolderTarget& target, std::string_view reason);

// The whole admission of a path: `folder_target`, then the agent's grants, then the user's
// answer (which may take up to 900 s; no lock is held meanwhile): "session" grants the folder
// until the program exits, "always" remembers it (written to "grants.json"), "once" records
// nothing, deny answers "denied_by_user". On the run time.
Task<std::variant<FolderTarget, std::string>> ensure_folder_allowed(
    std::shared_ptr<Agent> agent, std::string path, std::string reason,
    std::shared_ptr<const FolderPolicy> policy);

// "mac_files_list": the listing of `fs_list` for an admitted folder; "not_a_folder" for a
// file; "not_found" when it cannot be opened. On the run time.
Task<ToolOutcome> mac_files_list(std::shared_ptr<Agent> agent, MacListArgs args,
                                 std::shared_ptr<const FolderPolicy> policy);

// "mac_files_read": the read of `fs_read` for a path whose folder is admitted; "not_a_file",
// "not_found", "unreadable". On the run time.
Task<ToolOutcome> mac_files_read(std::shared_ptr<Agent> agent, MacReadArgs args,
                                 std::shared_ptr<const FolderPolicy> policy);

// Registers "mac_files_list" and "mac_files_read", which ask "mac_files", under `policy`
// (made once at start-up, see `folder_policy`). At start-up.
void register_folder_tools(ToolTable& tools, std::shared_ptr<const FolderPolicy> policy);

}  // namespace velmora::companion::tools
