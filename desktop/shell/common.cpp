// The small value types of the shell: responders, resolvers and channels.

#include <cstdio>

#include "shell/ipc.hpp"
#include "shell/page.hpp"
#include "shell/scheme.hpp"
#include "shell/types.hpp"
#include "text/number.hpp"

namespace velmora::shell {

// Moving impl_ into a local empties this responder before the call, so a second respond or
// respond_stream finds null and does nothing.
void Responder::respond(SchemeResponse response) {
  if (auto impl = std::move(impl_)) impl->respond(std::move(response));
}

// Null when this responder was already used; a caller must test for it before writing.
std::shared_ptr<BodyStream> Responder::respond_stream(int status, Headers headers) {
  if (auto impl = std::move(impl_)) return impl->respond_stream(status, std::move(headers));
  return nullptr;
}

// --- Resolver ---------------------------------------------------------------------

struct Resolver::State {
  Deliver deliver;
  std::atomic<bool> answered{false};

  void answer(Answer a) {
    // The atomic exchange lets the first answer win, even when copies of the resolver race on
    // different threads; later ones are dropped.
    if (answered.exchange(true)) return;
    if (deliver) deliver(std::move(a));
    // Releases whatever the callback captured at once, instead of when the last copy of the
    // resolver goes.
    deliver = nullptr;
  }
  ~State() {
    // Copies of a Resolver share this state, so this runs when the last one goes. A command that
    // drops its resolver unanswered thus still ends the call, as a failure.
    if (!answered.load() && deliver) deliver(Answer{false, Json("the command gave no answer")});
  }
};

Resolver::Resolver(Deliver deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

void Resolver::resolve(Json value) const {
  if (state_) state_->answer(Answer{true, std::move(value), std::nullopt});
}

void Resolver::resolve_bytes(Bytes bytes) const {
  if (state_) state_->answer(Answer{true, nullptr, std::move(bytes)});
}

void Resolver::reject(Json error) const {
  if (state_) state_->answer(Answer{false, std::move(error), std::nullopt});
}

bool Resolver::answered() const {
  return state_ && state_->answered.load();
}

// --- Channels ---------------------------------------------------------------------

namespace {
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
}

// "__CHANNEL__:7" gives 7. "__CHANNEL__:0" gives none, and so does "__CHANNEL__:00000000007",
// whose eleven digits exceed the limit.
std::optional<std::uint32_t> parse_channel_ref(std::string_view text) {
  if (text.substr(0, kChannelPrefix.size()) != kChannelPrefix) return std::nullopt;
  auto digits = text.substr(kChannelPrefix.size());
  // No more than 10 digits, leading zeros included.
  if (digits.size() > 10) return std::nullopt;
  auto id = text::parse_decimal(digits, UINT32_MAX);
  if (!id || *id == 0) return std::nullopt;
  return static_cast<std::uint32_t>(*id);
}

std::optional<Channel> Invocation::channel(const Json& ref) const {
  // Channel's methods use page_ without a null test, so a call without a page must stop here.
  if (!page || !ref.is_string()) return std::nullopt;
  auto id = parse_channel_ref(ref.get_ref<const std::string&>());
  if (!id) return std::nullopt;
  // Opened before the handle is returned, so the command's first send comes after the page has
  // been told of the channel.
  page->open_channel(*id);
  return Channel(page, *id);
}

bool Channel::send(const Json& item) const {
  return page_->send_item(id_, item);
}
bool Channel::send_text(std::string_view json_text) const {
  return page_->send_item_text(id_, json_text);
}
bool Channel::send_bytes(Bytes bytes) const {
  return page_->send_bytes(id_, std::move(bytes));
}

bool Channel::send_bytes(std::vector<Bytes> items) const {
  return page_->send_bytes(id_, std::move(items));
}
void Channel::end() const {
  page_->end_channel(id_);
}
bool Channel::is_closed() const {
  return !page_->channel_open(id_);
}
bool Channel::has_room() const {
  return page_->has_room(id_);
}
void Channel::when_room(std::function<void()> ready) const {
  page_->when_room(id_, std::move(ready));
}

}  // namespace velmora::shell
