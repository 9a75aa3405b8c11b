// Questions to the user that a tool waits for, and their answers.

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "companion/agent.hpp"
#include "companion/approval_text.hpp"
#include "shell/log.hpp"

namespace velmora::companion {

namespace asio = boost::asio;

// The match is exact, so "Once" is no decision, and Agent::answer refuses it.
std::optional<Decision> parse_decision(std::string_view text) {
  if (text == "once") return Decision::once;
  if (text == "session") return Decision::session;
  if (text == "always") return Decision::always;
  if (text == "deny") return Decision::deny;
  return std::nullopt;
}

std::string_view decision_text(Decision decision) {
  switch (decision) {
    case Decision::once:
      return "once";
    case Decision::session:
      return "session";
    case Decision::always:
      return "always";
    case Decision::deny:
      break;
  }
  return "deny";
}

// The first completion wins: an answer at 899 s makes the time-out at 900 s do nothing. The waiter
// is called after the lock is released, so it may use the slot again without a deadlock.
void DecisionSlot::complete(Decision decision) {
  std::function<void(Decision)> waiter;
  {
    std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
    value_ = decision;
    waiter = std::move(waiter_);
  }
  if (waiter) waiter(decision);
}

// The slot holds a single waiter; a second one set before the decision replaces the first. When
// the decision is already there, `fn` runs on the calling thread.
void DecisionSlot::on_complete(std::function<void(Decision)> fn) {
  Decision value;
  {
    std::lock_guard lock(mutex_);
    if (!done_) {
      waiter_ = std::move(fn);
      return;
    }
    value = value_;
  }
  fn(value);
}

DecisionSender& DecisionSender::operator=(DecisionSender&& other) noexcept {
  if (this != &other) {
    // The question this sender held would lose its answering end, so it is denied first. A
    // moved-from sender has no slot and denies nothing, which lets a vector of approvals shift its
    // elements.
    if (slot_) slot_->complete(Decision::deny);
    slot_ = std::move(other.slot_);
  }
  return *this;
}

DecisionSender::~DecisionSender() {
  if (slot_) slot_->complete(Decision::deny);
}

void DecisionSender::send(Decision decision) {
  if (slot_) slot_->complete(decision);
  // Without its slot the sender ignores a second send, and its destructor has nothing to deny.
  slot_.reset();
}

namespace {

using DecisionChannel =
    asio::experimental::concurrent_channel<void(boost::system::error_code, Decision)>;

// Waits for the slot's decision, or deny once `limit` has passed on `clock`.
Task<Decision> wait_decision(std::shared_ptr<DecisionSlot> slot, rt::Clock& clock,
                             rt::Millis limit) {
  auto executor = co_await asio::this_coro::executor;
  // Room for one decision, so an answer that arrives before the receive below is kept rather than
  // lost.
  auto channel = std::make_shared<DecisionChannel>(executor, 1);
  slot->on_complete([channel](Decision d) { channel->try_send(boost::system::error_code(), d); });
  auto timer = clock.after(limit, [slot] { slot->complete(Decision::deny); });
  boost::system::error_code ec;
  Decision decision =
      co_await channel->async_receive(asio::redirect_error(asio::use_awaitable, ec));
  timer->cancel();
  // A receive that fails counts as deny, never as consent.
  co_return ec ? Decision::deny : decision;
}

}  // namespace

Task<Decision> ask_approval(std::shared_ptr<Agent> agent, std::string kind, std::string subject,
                            std::string detail, std::vector<std::string> options) {
  // What the user cannot be shown whole is never asked.
  if (!approval::fits(subject) || !approval::fits(detail)) {
    log::warn("companion", "an approval of kind {} was too long to show, and is denied", kind);
    co_return Decision::deny;
  }
  // Marks lengthen the text, and `fits` has counted them: U+202E becomes the eight characters
  // "<U+202E>", so 4,096 of them just fill the limit of 32,768.
  subject = approval::visible(subject);
  detail = approval::visible(detail);
  auto slot = std::make_shared<DecisionSlot>();
  std::string id = store::new_uuid();
  // The approval must be listed before the emit, or the page would be called to attention with
  // nothing to answer.
  agent->with_state([&](AgentState& state) {
    state.approvals.push_back(Approval{DecisionSender(slot), id, std::move(kind),
                                       std::move(subject), std::move(detail), std::move(options)});
  });
  agent->emit();
  if (!agent->gone()) agent->shared().app.emit_to("main", "companion:attention", nullptr);
  agent->tell(Notice::permission);
  Decision decision = co_await wait_decision(slot, *agent->shared().clock, APPROVAL_WAIT);
  // Found by id, because other approvals may have come or gone during the wait. The slot is
  // completed by now, so dropping a reply left over from a time-out changes nothing.
  agent->with_state([&](AgentState& state) {
    std::erase_if(state.approvals, [&](const Approval& a) { return a.id == id; });
  });
  agent->emit();
  co_return decision;
}

Result<bool> Agent::answer(const std::string& approval_id, std::string_view text) {
  auto decision = parse_decision(text);
  if (!decision) return ErrorKind::invalid_request;
  std::optional<DecisionSender> reply;
  {
    std::lock_guard lock(state_mutex_);
    auto it = std::find_if(state_.approvals.begin(), state_.approvals.end(),
                           [&](const Approval& a) { return a.id == approval_id; });
    if (it == state_.approvals.end()) return false;
    // Deny is accepted even when it is not among the options. An approval offering only "once"
    // refuses "always" and stays open for another answer.
    if (*decision != Decision::deny &&
        std::find(it->options.begin(), it->options.end(), text) == it->options.end()) {
      return ErrorKind::invalid_request;
    }
    reply = std::move(it->reply);
    // A moved-from optional still holds a value, and emit would go on counting this approval as
    // waiting.
    it->reply.reset();
  }
  // Sent outside the state lock, since completing the slot runs its waiter. A repeated answer
  // before the entry is removed finds no reply and still returns true.
  if (reply) reply->send(*decision);
  return true;
}

// Takes the replies out under the lock and denies them after it. The entries stay until each
// ask_approval wakes and removes its own.
void Agent::deny_all() {
  std::vector<DecisionSender> replies;
  {
    std::lock_guard lock(state_mutex_);
    for (auto& a : state_.approvals) {
      if (a.reply) replies.push_back(std::move(*a.reply));
      a.reply.reset();
    }
  }
  for (auto& reply : replies) reply.send(Decision::deny);
}

}  // namespace velmora::companion
