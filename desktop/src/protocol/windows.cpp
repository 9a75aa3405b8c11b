#include "protocol/windows.hpp"

#include <algorithm>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "protocol/protocol.hpp"
#include "text/number.hpp"

namespace velmora::protocol {

namespace asio = rt::asio;

// One large answer on its way to the page. `body` is set once; the coroutine passing a window
// on owns `carry`; the rest is read and written under the windows' lock.
struct Windows::Answer {
  Owner owner;
  std::uint64_t order = 0;  // answers are dropped oldest first at the cap
  std::shared_ptr<api::http::BodyStream> body;
  std::string carry;     // body read but not yet passed on
  bool sending = false;  // a window is being passed on
  bool ended = false;    // the whole body has been passed on
  std::shared_ptr<rt::TimerHandle> idle;
};

namespace {

// 128 bits from the system's random source, as hex.
std::string new_token() {
  std::random_device source;
  std::string raw(16, '\0');
  for (auto& c : raw) c = static_cast<char>(source());
  return text::to_hex(raw);
}

// The CORS headers, the next-window header readable by the page's script among them.
shell::Headers window_headers() {
  shell::SchemeResponse r;
  finish(r);
  for (auto& h : r.headers) {
    if (h.name == "access-control-expose-headers") h.value += ", " + std::string(NEXT_HEADER);
  }
  return std::move(r.headers);
}

shell::Headers next_headers(const std::string& token) {
  auto headers = window_headers();
  headers.emplace_back("content-type", "application/octet-stream");
  headers.emplace_back(std::string(NEXT_HEADER), token);
  return headers;
}

// The answer to the request after the last window: an empty body and no next window.
shell::SchemeResponse end_of_answer() {
  shell::SchemeResponse r;
  r.status = 200;
  r.headers = window_headers();
  r.headers.emplace_back("content-type", "application/octet-stream");
  return r;
}

shell::Bytes to_bytes(std::string_view text) {
  return shell::Bytes(text.begin(), text.end());
}

}  // namespace

Windows::Windows(WindowLimits limits)
    : limits_(std::move(limits)), clock_(limits_.clock ? limits_.clock : rt::get().clock_ptr()) {}

std::string Windows::hold(Held answer) {
  answer->sending = true;
  auto token = new_token();
  answers_.emplace(token, std::move(answer));
  return token;
}

std::vector<Windows::Held> Windows::drop_for(const Owner& owner, bool adding) {
  std::vector<Held> dropped;
  auto take = [&](std::map<std::string, Held>::iterator at) {
    dropped.push_back(std::move(at->second));
    return answers_.erase(at);
  };
  std::size_t own = 0;
  for (auto it = answers_.begin(); it != answers_.end();) {
    const Owner& held_by = it->second->owner;
    if (owner.page != 0 && held_by.window == owner.window && held_by.page != owner.page) {
      it = take(it);  // the page load that asked for it has ended
    } else {
      own += held_by == owner;
      ++it;
    }
  }
  for (; adding && own >= limits_.per_page; --own) {
    auto oldest = answers_.end();
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
      if (it->second->owner == owner &&
          (oldest == answers_.end() || it->second->order < oldest->second->order))
        oldest = it;
    }
    take(oldest);
  }
  return dropped;
}

void Windows::release(std::vector<Held> dropped) {
  // Outside the lock: stopping a transfer wakes its reader, which may take the lock.
  for (auto& answer : dropped) {
    if (answer->idle) answer->idle->cancel();
    answer->body->cancel();
  }
}

void Windows::seen(const Owner& owner) {
  std::vector<Held> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped = drop_for(owner, false);
  }
  release(std::move(dropped));
}

void Windows::forget(const std::string& token) {
  std::vector<Held> dropped;
  {
    std::lock_guard lock(mutex_);
    if (auto it = answers_.find(token); it != answers_.end()) {
      dropped.push_back(std::move(it->second));
      answers_.erase(it);
    }
  }
  release(std::move(dropped));
}

bool Windows::park(const std::string& token, bool ended) {
  std::lock_guard lock(mutex_);
  auto it = answers_.find(token);
  if (it == answers_.end()) return false;
  auto& answer = *it->second;
  answer.sending = false;
  answer.ended = ended;
  answer.idle = clock_->after(limits_.idle, [weak = weak_from_this(), token] {
    if (auto self = weak.lock()) self->expire(token);
  });
  return true;
}

void Windows::expire(const std::string& token) {
  std::vector<Held> dropped;
  {
    std::lock_guard lock(mutex_);
    auto it = answers_.find(token);
    if (it == answers_.end() || it->second->sending) return;
    dropped.push_back(std::move(it->second));
    answers_.erase(it);
  }
  release(std::move(dropped));
}

asio::awaitable<void> Windows::first(Owner owner, std::shared_ptr<api::http::BodyStream> body,
                                     api::Reply head, shell::Responder responder) {
  auto answer = std::make_shared<Answer>();
  answer->owner = std::move(owner);
  answer->body = std::move(body);
  answer->carry = std::move(head.body);
  std::string token;
  std::vector<Held> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped = drop_for(answer->owner, true);
    answer->order = started_++;
    token = hold(answer);
  }
  release(std::move(dropped));
  auto headers = window_headers();
  for (auto& h : head.headers) headers.push_back(std::move(h));
  headers.emplace_back(std::string(NEXT_HEADER), token);
  co_await pass_window(std::move(token), std::move(answer), static_cast<int>(head.status),
                       std::move(headers), std::move(responder));
}

void Windows::next(std::string_view token, const Owner& owner, shell::Responder responder) {
  Held answer;
  std::string fresh;
  {
    std::lock_guard lock(mutex_);
    auto it = answers_.find(std::string(token));
    if (it != answers_.end() && it->second->owner == owner && !it->second->sending) {
      answer = std::move(it->second);
      answers_.erase(it);
      if (answer->idle) answer->idle->cancel();
      // Each window has a token of its own: a token serves once.
      fresh = hold(answer);
    }
  }
  if (!answer) return responder.respond(failure(ErrorKind::forbidden_path));
  rt::spawn(next_window(std::move(fresh), std::move(answer), std::move(responder)));
}

asio::awaitable<void> Windows::next_window(std::string token, Held answer,
                                           shell::Responder responder) {
  // The first piece decides the answer: a failure is told as the proxy tells one, the end of
  // the body is an empty answer without a next window.
  std::optional<std::string> piece;
  if (!answer->ended) {
    auto read = co_await answer->body->next();
    if (!read) {
      forget(token);
      responder.respond(failure(read.error().kind));
      co_return;
    }
    piece = std::move(*read);
  }
  if (!piece) {
    forget(token);
    responder.respond(end_of_answer());
    co_return;
  }
  answer->carry = std::move(*piece);
  auto headers = next_headers(token);
  co_await pass_window(std::move(token), std::move(answer), 200, std::move(headers),
                       std::move(responder));
}

asio::awaitable<void> Windows::pass_window(std::string token, Held answer, int status,
                                           shell::Headers headers, shell::Responder responder) {
  auto page = responder.respond_stream(status, std::move(headers));
  bool open = page && page->write(to_bytes(answer->carry));
  std::size_t passed = answer->carry.size();
  answer->carry = {};
  bool ended = false;
  bool failed = false;
  while (open && passed < limits_.window) {
    auto piece = co_await answer->body->next();
    if (!piece) {
      failed = true;
      break;
    }
    if (!*piece) {
      ended = true;
      break;
    }
    passed += (*piece)->size();
    open = page->write(to_bytes(**piece));
  }
  // Parked before the window ends, so that the page's next request finds it.
  if (open && !failed && park(token, ended)) {
    page->finish();
    co_return;
  }
  // The body failed, the page went away, or the answer was dropped: never an end that looks
  // whole.
  if (page) page->fail();
  forget(token);
}

}  // namespace velmora::protocol
