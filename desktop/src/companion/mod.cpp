/*
 * Keeps the bound agents in one map by id and hands each outside request to the agent it concerns.
 * An id enters the map through ensure_agent and leaves it through unbind; in between, lookups by
 * id find it, and for other ids they answer not_found. The map is shared state under agents_mutex,
 * and the model proxy's bindings change under that same lock, so the two stay in step. The rest
 * works out where the data folder lies and what this computer is called, from environment
 * variables, a system file and the host name.
 */
#include "companion/mod.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "companion/runs.hpp"
#include "companion/sidecar.hpp"
#include "companion/tools.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace velmora::companion {
namespace {

// A variable that is set but empty counts as not set, so an empty XDG_DATA_HOME falls through to
// HOME.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

// PRETTY_HOSTNAME from /etc/machine-info.
std::optional<std::string> pretty_host_name() {
  std::ifstream in("/etc/machine-info");
  if (!in) return std::nullopt;
  std::string text;
  // The file holds a few short assignments; more than this is not a machine-info file.
  constexpr std::size_t kLimit = 64 * 1024;
  text.resize(kLimit);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the limit ends the read in a failed state, so the count of bytes read
  // decides what is kept, not the stream's state.
  text.resize(static_cast<std::size_t>(in.gcount()));
  auto value = env_file_value(text, "PRETTY_HOSTNAME");
  // A name of blanks alone counts as none, which lets the host name take its place.
  if (!value || text::trim(*value).empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<fs::path> default_root(std::string_view app_id) {
  fs::path data;
  // A relative path would make the folder depend on the working directory, so it is passed over in
  // favour of HOME.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    data = *xdg;
  } else if (auto home = env("HOME")) {
    data = fs::path(*home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return data / std::string(app_id) / "companion";
}

// One cursor, `at`, walks the text once. A value may be made of several pieces: KEY='a b'"c"d
// gives "a bc" and then "d", joined to "a bcd".
std::optional<std::string> env_file_value(std::string_view text, std::string_view key) {
  std::optional<std::string> found;
  std::size_t at = 0;
  auto more = [&] { return at < text.size(); };
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (more()) {
    while (more() && (blank(text[at]) || text[at] == '\n')) ++at;
    if (!more()) break;
    if (text[at] == '#' || text[at] == ';') {  // a comment line
      while (more() && text[at] != '\n') ++at;
      continue;
    }
    const std::size_t name_start = at;
    while (more() && text[at] != '=' && text[at] != '\n') ++at;
    if (!more() || text[at] != '=') continue;  // a line without "=" sets nothing
    std::string_view name = text::trim(text.substr(name_start, at - name_start));
    ++at;
    // The value, in shell syntax: quotes of both kinds, backslash escapes, lines continued.
    std::string value;
    // For KEY=a b followed by two spaces, `value` grows to five characters while `kept` stays at
    // 3, so the resize leaves "a b". Blanks inside quotes survive, because `kept` is set to the
    // full length after the closing quote.
    std::size_t kept = 0;  // the value's length up to its last character that is not a space
    while (more() && blank(text[at])) ++at;
    while (more() && text[at] != '\n') {
      const char c = text[at++];
      if (c == '\'') {
        while (more() && text[at] != '\'') value += text[at++];
        // Steps over the closing quote. Without one, the value has taken the rest of the text,
        // line ends included.
        if (more()) ++at;
        kept = value.size();
      } else if (c == '"') {
        while (more() && text[at] != '"') {
          char d = text[at++];
          if (d == '\\' && more()) {
            const char e = text[at++];
            if (e == '\n') continue;
            // Inside double quotes only these characters are escaped, as in the shell.
            if (e != '"' && e != '\\' && e != '`' && e != '$') value += '\\';
            // So \$ in the text gives "$" alone, while \t stays a backslash and a "t".
            d = e;
          }
          value += d;
        }
        if (more()) ++at;
        kept = value.size();
      } else if (c == '\\') {
        if (!more()) break;
        const char e = text[at++];
        // A backslash before a line end joins the lines and adds nothing. Any other character is
        // taken as it is and counts as kept, even a blank.
        if (e != '\n') {
          value += e;
          kept = value.size();
        }
      } else {
        value += c;
        if (!blank(c)) kept = value.size();
      }
    }
    value.resize(kept);
    // Each later match overwrites the earlier one, so the loop has to run to the end of the text.
    if (name == key) found = std::move(value);
  }
  return found;
}

// Trimming comes before the cut, so leading blanks do not use up any of the 80 characters.
std::string device_label(const std::optional<std::string>& name) {
  std::string_view label = name && text::valid_utf8(*name) ? text::trim(*name) : "";
  if (label.empty()) label = UNNAMED_DEVICE;
  return std::string(text::first_chars(label, 80));
}

std::optional<std::string> system_computer_name() {
  if (auto pretty = pretty_host_name()) return pretty;
  char buf[256] = {};
  // One byte less than the buffer is offered, so the last one stays zero and ends the string even
  // when the name is cut short.
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  return std::string(buf);
}

Result<std::shared_ptr<Companion>> Companion::create(shell::App app, Hooks hooks,
                                                     std::optional<fs::path> root,
                                                     std::shared_ptr<rt::Clock> clock,
                                                     std::shared_ptr<api::Api> api) {
  if (root) store::make_folders(*root);
  // Started before the shared state is built, since that takes ownership of it; on failure no
  // Companion exists.
  auto proxy = ModelProxy::start(std::move(api));
  if (!proxy) return proxy.error();
  if (!hooks.computer_name) hooks.computer_name = system_computer_name;
  if (!hooks.sidecar_path) hooks.sidecar_path = [] { return companion::sidecar_path(); };
  if (!clock) clock = rt::get().clock_ptr();
  auto shared = std::make_shared<Shared>(std::move(app), std::move(root), std::move(hooks),
                                         std::move(*proxy), std::move(clock));
  // The constructor is private, which rules out make_shared. The shared_ptr made here is also what
  // lets weak_from_this work in start_scheduler.
  return std::shared_ptr<Companion>(new Companion(std::move(shared)));
}

void Companion::start_scheduler(scheduler::Hooks hooks) {
  rt::spawn(scheduler::loop(weak_from_this(), std::move(hooks)));
}

Companion::~Companion() {
  // The agents move into this local so that the map's references are dropped at the end of the
  // destructor, after the lock is released and close_sidecar has returned.
  std::unordered_map<std::string, std::shared_ptr<Agent>> agents;
  {
    std::lock_guard lock(shared_->agents_mutex);
    agents.swap(shared_->agents);
  }
  close_sidecar(shared_);
}

Task<Status> Companion::ensure_agent(std::string id) {
  // The id becomes a folder name under "zorls" below, so it is checked before anything else.
  if (!tools::is_clean_id(id)) co_return ErrorKind::invalid_request;
  // The coroutine holds its own reference and does not touch `this` afterwards, so it can outlast
  // the Companion.
  auto shared = shared_;
  std::shared_ptr<Agent> agent;
  {
    std::lock_guard lock(shared->agents_mutex);
    auto it = shared->agents.find(id);
    if (it != shared->agents.end()) agent = it->second;
  }
  if (!agent) {
    store::Store store = shared->root ? store::Store(*shared->root / "zorls" / id) : store::Store();
    // Created without the lock, so two calls for one id may both get here; try_emplace then
    // settles which agent stays. The second lock ends with this block, before the co_await.
    auto created = Agent::create(id, std::move(store), shared);
    std::lock_guard lock(shared->agents_mutex);
    // When another bind of this id got there first, keep its agent.
    auto [at, added] = shared->agents.try_emplace(id, created);
    agent = at->second;
    // A new binding: its model URL carries a token no earlier binding had.
    if (added) shared->proxy->bind(id);
  }
  co_await agent->refresh();
  agent->emit();
  co_return ok_status();
}

Result<std::shared_ptr<Agent>> Companion::agent(const std::string& id) const {
  std::lock_guard lock(shared_->agents_mutex);
  auto it = shared_->agents.find(id);
  if (it == shared_->agents.end()) return ErrorKind::not_found;
  return it->second;
}

Result<Json> Companion::state(const std::string& id) const {
  auto found = agent(id);
  if (!found) return found.error();
  return (*found)->view();
}

// The order is that of an unordered map, so callers cannot rely on it.
std::vector<Json> Companion::states() const {
  std::lock_guard lock(shared_->agents_mutex);
  std::vector<Json> out;
  out.reserve(shared_->agents.size());
  for (const auto& [id, agent] : shared_->agents) out.push_back(agent->view());
  return out;
}

Status Companion::answer(const std::string& approval_id, std::string_view decision) const {
  for (auto& agent : shared_->all_agents()) {
    // Three outcomes: an error ends the search, true means this agent took the answer, and false
    // passes the question to the next agent.
    auto taken = agent->answer(approval_id, decision);
    if (!taken) return taken.error();
    if (*taken) return ok_status();
  }
  return ErrorKind::not_found;
}

Json Companion::device() const {
  Json out = Json::object();
  out["deviceId"] = store::device_id(shared_->root);
  out["deviceLabel"] = device_label(shared_->hooks.computer_name());
  return out;
}

Result<fs::path> Companion::disk_root(const std::string& id) const {
  auto found = agent(id);
  if (!found) return found.error();
  auto workspace = (*found)->store().workspace();
  // So not_found has two causes: an id that is not bound, or an agent whose store has no
  // workspace.
  if (!workspace) return ErrorKind::not_found;
  return *workspace;
}

Status Companion::forget_permissions(const std::string& id) const {
  auto found = agent(id);
  if (!found) return found.error();
  (*found)->forget_permissions();
  return ok_status();
}

Task<void> Companion::unbind(std::string id) const {
  auto shared = shared_;
  std::shared_ptr<Agent> agent;
  {
    std::lock_guard lock(shared->agents_mutex);
    auto it = shared->agents.find(id);
    // Lookup and removal share one lock, so of two calls for the same id only the first goes on.
    if (it == shared->agents.end()) co_return;
    agent = std::move(it->second);
    shared->agents.erase(it);
    // Its model URL stops working at once, a request on its way included.
    shared->proxy->unbind(id);
  }
  // Gone first, so that no save, grant or emit of the agent's remaining work lands after
  // its folder is deleted.
  agent->store().mark_gone();
  agent->deny_all();
  // The state is read in a short call of its own, so nothing of it is held across the co_await
  // that follows.
  bool running = agent->with_state([](AgentState& s) { return s.run.has_value(); });
  if (running) co_await cancel_run(agent);
  // Comes after the awaited cancel, so the folder is not deleted until cancel_run has returned.
  agent->store().remove();
  agent->emit();  // the counts without it
}

void Companion::flush() const {
  for (auto& agent : shared_->all_agents()) agent->save_now();
}

}  // namespace velmora::companion
