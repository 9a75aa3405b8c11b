/*
 * Keeps an agent's conversation, profile and model in memory, shows them to the page and writes
 * the conversation to disk. Changes go in under a mutex; emit then sends the page a whole new view
 * and recounts the working and waiting agents across the host, while save_soon gathers a burst of
 * changes into one later write. State, profile and model have a mutex each, none of them
 * recursive, so view and emit must be called with none held.
 */
#include "companion/agent.hpp"

#include <boost/asio/post.hpp>

#include "api/endpoints.hpp"
#include "companion/tools.hpp"
#include "prefs/prefs.hpp"
#include "text/utf8.hpp"

namespace velmora::companion {
namespace {

struct NoticeText {
  const char* en;
  const char* es;
};

NoticeText notice_text(Notice notice) {
  switch (notice) {
    case Notice::finished:
      return {"The routine \u201c{}\u201d finished.", "La rutina \u00ab{}\u00bb ha terminado."};
    case Notice::failed:
      return {"The routine \u201c{}\u201d failed.", "La rutina \u00ab{}\u00bb ha fallado."};
    case Notice::permission:
      break;
  }
  return {"Needs your permission to go on.", "Necesita tu permiso para seguir."};
}

// Only the first "{}" is replaced, so a title that itself contains "{}" is shown as it is. The
// permission text has no placeholder and comes back unchanged.
std::string fill(std::string text, std::string_view title) {
  auto at = text.find("{}");
  if (at != std::string::npos) text.replace(at, 2, title);
  return text;
}

std::string language(const shell::App& app) {
  auto prefs = app.get<prefs::PrefsStore>();
  return prefs ? prefs->get().language : "en";
}

Json approval_json(const Approval& a) {
  Json options = Json::array();
  for (const auto& o : a.options) options.push_back(o);
  Json out = Json::object();
  out["id"] = a.id;
  out["kind"] = a.kind;
  out["subject"] = a.subject;
  out["detail"] = a.detail;
  out["options"] = std::move(options);
  return out;
}

// The text after the first `sep` of each entry that has one.
Json after_separator(const std::set<std::string>& entries, char sep) {
  Json out = Json::array();
  for (const auto& e : entries) {
    auto at = e.find(sep);
    // With '/' the entry "a/b/c" gives "b/c"; an entry without the separator is left out of the
    // list.
    if (at != std::string::npos) out.push_back(e.substr(at + 1));
  }
  return out;
}

Json as_array(const std::set<std::string>& entries) {
  Json out = Json::array();
  for (const auto& e : entries) out.push_back(e);
  return out;
}

}  // namespace

// Hands out copies of the pointers, so callers can lock each agent's state without holding
// agents_mutex, and an agent removed meanwhile lives until they are done.
std::vector<std::shared_ptr<Agent>> Shared::all_agents() {
  std::lock_guard lock(agents_mutex);
  std::vector<std::shared_ptr<Agent>> out;
  out.reserve(agents.size());
  for (auto& [id, agent] : agents) out.push_back(agent);
  return out;
}

Json remembered_json(const store::Grants& g) {
  Json out = Json::object();
  out["sites"] = as_array(g.browser_hosts);
  out["zorls"] = as_array(g.zorl_ids);
  out["folders"] = as_array(g.mac_dirs);
  out["tools"] = after_separator(g.mcp_tools, '/');
  out["accesses"] = after_separator(g.credentials, '@');
  return out;
}

std::shared_ptr<Agent> Agent::create(std::string id, store::Store store,
                                     std::shared_ptr<Shared> shared) {
  std::shared_ptr<Agent> agent(new Agent(std::move(id), std::move(store), std::move(shared)));
  // Nobody else has the agent yet, so its state is filled without the lock.
  agent->state_.messages = agent->store_.messages();
  agent->state_.grants = agent->store_.grants();
  return agent;
}

std::pair<std::string, std::string> Agent::profile() const {
  std::lock_guard lock(profile_mutex_);
  return {name_, instructions_};
}

std::optional<Model> Agent::model() const {
  std::lock_guard lock(model_mutex_);
  return model_;
}

bool Agent::configured() const {
  return model().has_value();
}

Json Agent::view() const {
  auto model = this->model();
  Json out = Json::object();
  out["configured"] = model.has_value();
  out["zorlId"] = id_;
  out["model"] = model ? model_json(*model) : Json(nullptr);
  // Read before the state lock is taken, as the model is, so the lock covers only the copying of
  // the state.
  auto workspace = store_.workspace();
  std::lock_guard lock(state_mutex_);
  out["working"] = state_.run.has_value();
  Json messages = Json::array();
  for (const auto& m : state_.messages) messages.push_back(store::message_json(m));
  out["messages"] = std::move(messages);
  Json approvals = Json::array();
  for (const auto& a : state_.approvals) approvals.push_back(approval_json(a));
  out["approvals"] = std::move(approvals);
  // Without a folder nothing is kept on disk, and the page is told so by an empty path.
  out["workspace"] = workspace ? text::repair_utf8(workspace->string()) : std::string();
  out["remembered"] = remembered_json(state_.grants);
  return out;
}

// An unbound agent no longer sends its view, but the counts are still renewed, since they cover
// all the host's agents.
void Agent::emit() {
  if (!gone()) shared_->app.emit_to("main", "companion:state", view());
  std::uint64_t working = 0, waiting = 0;
  for (auto& agent : shared_->all_agents()) {
    std::lock_guard lock(agent->state_mutex_);
    bool asks = false;
    // An answered approval stays listed until its waiting coroutine removes it, but its reply is
    // gone, so it no longer counts. An agent that asks counts as waiting only, even in mid-run:
    // two running agents, one of them asking, give working 1 and waiting 1.
    for (const auto& a : agent->state_.approvals) asks = asks || a.reply.has_value();
    if (asks) {
      ++waiting;
    } else if (agent->state_.run) {
      ++working;
    }
  }
  {
    std::lock_guard lock(shared_->counts_mutex);
    if (shared_->counts == std::pair{working, waiting}) return;
    shared_->counts = {working, waiting};
  }
  // Reached only when a count changed, and after counts_mutex is released, so the hook runs under
  // none of these locks.
  if (shared_->hooks.set_local) shared_->hooks.set_local(working, waiting);
}

std::string Agent::push(std::string role, std::string content, std::optional<std::string> tool,
                        std::optional<std::string> status) {
  std::string id;
  {
    std::lock_guard lock(state_mutex_);
    ++state_.message_count;
    // The count starts at 0 for each Agent object, so the time part sets new ids apart from those
    // of loaded messages, and the count separates messages pushed within one millisecond.
    id = std::to_string(now_ms(*shared_->clock)) + "-" + std::to_string(state_.message_count);
    state_.messages.push_back(store::Message{id, std::move(role), std::move(content),
                                             now_ms(*shared_->clock), std::move(tool),
                                             std::move(status)});
  }
  save_soon();
  return id;
}

void Agent::tell(Notice notice, std::string_view title) {
  if (!shared_->hooks.deliver) return;
  auto texts = notice_text(notice);
  std::string body = fill(language(shared_->app) == "es" ? texts.es : texts.en, title);
  std::string name = profile().first;
  // The name is empty until a refresh has succeeded.
  if (name.empty()) name = "Velmora";
  shared_->hooks.deliver(std::move(name), std::move(body), "/companion/" + id_);
}

Task<void> Agent::refresh() {
  // Keeps the agent alive while the request is under way.
  auto self = shared_from_this();
  auto document = co_await service_get(shared_->hooks.service_get, api::endpoints::zorl(id_));
  // A failed or unusable answer leaves the last known profile and model in place.
  if (!document || !document->is_object() || !document->contains("zorl")) co_return;
  const Json& zorl = (*document)["zorl"];
  auto name = json::get_string(zorl, "name");  // none for a member that is not an object
  auto instructions = json::get_string(zorl, "instructions");
  {
    std::lock_guard lock(profile_mutex_);
    name_ = name.value_or("Companion");
    instructions_ = instructions.value_or("");
  }
  {
    std::lock_guard lock(model_mutex_);
    model_ = model_of(zorl);
  }
  emit();
}

void Agent::save_soon() {
  // One timer serves a whole burst: changes at 0, 100 and 390 ms share the write due at 400 ms.
  if (saving_.exchange(true)) return;
  auto self = weak_from_this().lock();
  if (!self) return;
  shared_->clock->after(SAVE_DELAY, [self] {
    // Cleared before the conversation is copied, so a change that comes in between starts another
    // save instead of being missed.
    self->saving_.store(false);
    boost::asio::post(rt::get().blocking(), [self] { self->save_now(); });
  });
}

void Agent::save_now() {
  std::vector<store::Message> copy;
  std::uint64_t generation;
  {
    // The copy and its number are taken under one lock, so a higher number means a later copy; the
    // write itself then holds up nobody who needs the state.
    std::lock_guard lock(state_mutex_);
    copy = state_.messages;
    generation = ++state_.save_generation;
  }
  store::save_messages(store_, copy, generation);
}

}  // namespace velmora::companion
