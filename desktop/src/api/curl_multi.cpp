#include "api/curl_multi.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>

#include "shell/log.hpp"

namespace velmora::api::http {
namespace {

namespace asio = rt::asio;
constexpr std::string_view kTarget = "velmora_desktop_lib::http";

}  // namespace

// One socket of curl's, watched for what curl wants of it. The descriptor never owns the
// socket: curl closes it (through `on_close` when it was opened here), after telling us to
// forget it.
struct CurlMulti::Watch {
  Watch(Strand& strand, curl_socket_t socket) : fd(socket), descriptor(strand) {}
  curl_socket_t fd;
  asio::posix::basic_stream_descriptor<Strand> descriptor;
  int wanted = 0;        // CURL_POLL_IN and CURL_POLL_OUT bits
  bool reading = false;  // a wait for each direction is out
  bool writing = false;
  bool gone = false;
};

CurlMulti::CurlMulti(asio::io_context& io, long max_connections)
    : strand_(asio::make_strand(io.get_executor())), timer_(strand_) {
  multi_ = curl_multi_init();
  if (!multi_) return;
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMulti::on_socket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMulti::on_timer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, max_connections);
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
}

CurlMulti::~CurlMulti() {
  close();
}

void CurlMulti::close() {
  if (multi_) {
    curl_multi_cleanup(multi_);  // may still tell us to forget sockets
    multi_ = nullptr;
  }
  for (auto& entry : watches_) {
    entry.second->gone = true;
    entry.second->descriptor.release();
  }
  watches_.clear();
  ++timer_round_;
  armed_.reset();
  due_.reset();
  due_now_ = false;
  timer_.cancel();
}

bool CurlMulti::add(CURL* easy) {
  if (!multi_ || curl_multi_add_handle(multi_, easy) != CURLM_OK) return false;
  act(CURL_SOCKET_TIMEOUT, 0);
  return true;
}

void CurlMulti::own_sockets(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CurlMulti::on_open);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlMulti::on_close);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
}

// curl's own way, but closed on exec: no child process inherits a connection to the service.
curl_socket_t CurlMulti::on_open(void* user, curlsocktype, curl_sockaddr* address) {
  auto& self = *static_cast<CurlMulti*>(user);
  int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  self.own_.insert(fd);
  return fd;
}

int CurlMulti::on_close(void* user, curl_socket_t fd) {
  auto& self = *static_cast<CurlMulti*>(user);
  self.forget(fd);
  self.own_.erase(fd);
  return ::close(fd);
}

void CurlMulti::remove(CURL* easy) {
  if (!multi_) return;
  curl_multi_remove_handle(multi_, easy);
  apply_timer();
}

void CurlMulti::poke() {
  if (multi_) act(CURL_SOCKET_TIMEOUT, 0);
}

void CurlMulti::act(curl_socket_t fd, int events) {
  if (!multi_) return;
  // The call does curl's due work too. Called for the time-out, it counts as the timer having
  // fired: curl then tells again of any time-out it still wants, the same one included.
  due_now_ = false;
  if (fd == CURL_SOCKET_TIMEOUT) due_.reset();
  int running = 0;
  curl_multi_socket_action(multi_, fd, events, &running);
  after_curl();
}

void CurlMulti::after_curl() {
  drain();
  settled();
  apply_timer();
}

void CurlMulti::drain() {
  int queued = 0;
  while (multi_) {
    CURLMsg* msg = curl_multi_info_read(multi_, &queued);
    if (!msg) break;
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;  // the message is gone once its handle is removed
    CURLcode code = msg->data.result;
    finished(easy, code);
  }
}

int CurlMulti::on_timer(CURLM*, long timeout_ms, void* user) {
  auto& self = *static_cast<CurlMulti*>(user);
  self.timer_changed_ = true;
  self.due_now_ = timeout_ms == 0;
  if (timeout_ms < 0) {
    self.due_.reset();
  } else {
    self.due_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
  }
  return 0;
}

// Curl's wishes for its timer take effect once its call has returned. The steady timer is
// moved only to an earlier time: one that fires early waits again for the time curl gave.
void CurlMulti::apply_timer() {
  if (!timer_changed_ || !multi_) return;
  timer_changed_ = false;
  auto self = weak_from_this().lock();
  if (!self) return;  // the handle is being destroyed
  if (due_now_) {
    if (kick_posted_) return;
    kick_posted_ = true;
    asio::post(strand_, [self = std::move(self)] {
      self->kick_posted_ = false;
      if (!self->due_now_) return;  // done meanwhile
      self->reactor_turn_ = true;
      self->act(CURL_SOCKET_TIMEOUT, 0);
      self->reactor_turn_ = false;
    });
    return;
  }
  if (due_ && (!armed_ || *due_ < *armed_)) arm_timer(*due_);
}

void CurlMulti::arm_timer(Clock::time_point at) {
  auto self = weak_from_this().lock();
  if (!self) return;
  armed_ = at;
  const auto round = ++timer_round_;
  timer_.expires_at(at);
  timer_.async_wait([self = std::move(self), round](const boost::system::error_code& ec) {
    if (ec || round != self->timer_round_) return;
    self->armed_.reset();
    if (!self->due_) return;
    if (Clock::now() < *self->due_) {
      self->arm_timer(*self->due_);
      return;
    }
    self->reactor_turn_ = true;
    self->act(CURL_SOCKET_TIMEOUT, 0);
    self->reactor_turn_ = false;
  });
}

int CurlMulti::on_socket(CURL*, curl_socket_t fd, int what, void* user, void* socket_data) {
  auto& self = *static_cast<CurlMulti*>(user);
  const bool own = self.own_.count(fd) > 0;
  if (what == CURL_POLL_REMOVE) {
    // A socket of ours stays registered while its connection waits in the pool; a wait
    // still out finds nothing wanted. Any other socket may be closed right after this.
    auto found = self.watches_.find(fd);
    if (found != self.watches_.end()) found->second->wanted = 0;
    if (!own) self.forget(fd);
    return 0;
  }
  std::shared_ptr<Watch> w;
  auto found = socket_data || own ? self.watches_.find(fd) : self.watches_.end();
  if (found != self.watches_.end()) {
    w = found->second;
    if (!socket_data) curl_multi_assign(self.multi_, fd, w.get());
  } else {
    // A socket curl tells us of for the first time.
    self.forget(fd);
    w = std::make_shared<Watch>(self.strand_, fd);
    boost::system::error_code ec;
    w->descriptor.assign(fd, ec);
    if (ec) {
      // Failing here would end every transfer of the multi handle: this one ends in its
      // time-out instead.
      log::warn(kTarget, "a socket cannot be watched: {}", ec.message());
      return 0;
    }
    self.watches_.emplace(fd, w);
    curl_multi_assign(self.multi_, fd, w.get());
  }
  w->wanted = what & (CURL_POLL_IN | CURL_POLL_OUT);
  self.watch(w);
  return 0;
}

void CurlMulti::forget(curl_socket_t fd) {
  auto found = watches_.find(fd);
  if (found == watches_.end()) return;
  found->second->gone = true;
  // Pending waits end as aborted; the socket stays open for curl to close.
  found->second->descriptor.release();
  watches_.erase(found);
}

// Starts the waits curl wants that are not out yet. A wait that curl no longer wants is
// left to finish and is then ignored.
void CurlMulti::watch(const std::shared_ptr<Watch>& w) {
  auto self = weak_from_this().lock();
  if (!self) return;
  if ((w->wanted & CURL_POLL_IN) && !w->reading) {
    w->reading = true;
    w->descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                             [self, w](const boost::system::error_code& ec) {
                               w->reading = false;
                               if (ec != asio::error::operation_aborted)
                                 self->ready(w, CURL_CSELECT_IN, static_cast<bool>(ec));
                             });
  }
  if ((w->wanted & CURL_POLL_OUT) && !w->writing) {
    w->writing = true;
    w->descriptor.async_wait(asio::posix::descriptor_base::wait_write,
                             [self = std::move(self), w](const boost::system::error_code& ec) {
                               w->writing = false;
                               if (ec != asio::error::operation_aborted)
                                 self->ready(w, CURL_CSELECT_OUT, static_cast<bool>(ec));
                             });
  }
}

void CurlMulti::ready(const std::shared_ptr<Watch>& w, int direction, bool failed) {
  if (w->gone) return;
  const int wanted = direction == CURL_CSELECT_IN ? CURL_POLL_IN : CURL_POLL_OUT;
  if (!(w->wanted & wanted)) return;
  reactor_turn_ = true;
  act(w->fd, failed ? (direction | CURL_CSELECT_ERR) : direction);
  reactor_turn_ = false;
  if (!w->gone) watch(w);
}

}  // namespace velmora::api::http
