/*
 * Reads, writes and deletes one secret through libsecret's blocking calls. Each operation builds
 * its own `Deadline` and passes its cancellable to the call, so the run time must be running for
 * the time limit to take effect. All three operations use the same schema and the same two
 * attributes, which is what makes them address the same item.
 */
#include "session/keychain.hpp"

#include <libsecret/secret.h>

#include <boost/asio/steady_timer.hpp>

#include "config.hpp"
#include "runtime/runtime.hpp"

namespace velmora::session {
namespace {

// Static, so the pointer stays valid for the whole process. The entry with the null name ends the
// attribute list, and the flag makes lookups go by the attributes without comparing the schema
// name.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {"app.velmora.desktop.Session",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

// A cancellable that a run-time timer cancels once `timeout` has passed, so that a store
// that prompts or hangs gives up instead of holding the calling thread.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds timeout)
      : cancellable_(g_cancellable_new()),
        timer_(std::make_shared<boost::asio::steady_timer>(rt::get().io())) {
    timer_->expires_after(timeout);
    // The wait handler gets a reference of its own, because it can run after the `Deadline` is
    // gone. It runs once, whether the timer expires or is cancelled, and drops that reference
    // either way.
    GCancellable* c = G_CANCELLABLE(g_object_ref(cancellable_));
    timer_->async_wait([c](boost::system::error_code ec) {
      if (!ec) g_cancellable_cancel(c);
      g_object_unref(c);
    });
  }
  ~Deadline() {
    // A timer object must not be used from several threads at once, so the cancel goes through the
    // io_context instead of running here. The captured copy keeps the timer alive until then.
    boost::asio::post(rt::get().io(), [t = timer_] { t->cancel(); });
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::shared_ptr<boost::asio::steady_timer> timer_;
};

class SecretServiceEntry final : public KeychainEntry {
 public:
  SecretServiceEntry() : service_(config::IDENTIFIER) {}

  KeychainRead read() override {
    Deadline deadline(KEYCHAIN_TIMEOUT);
    GError* error = nullptr;
    // The temporary account string lives until the end of this full expression, so its pointer is
    // good for the whole call. The final null ends the attribute pairs.
    SecretValue* value = secret_password_lookup_binary_sync(
        schema(), deadline.get(), &error, "service", service_.c_str(), "account",
        std::string(KEYCHAIN_ACCOUNT).c_str(), nullptr);
    if (error) {
      g_error_free(error);
      return {KeychainRead::State::failed, {}};
    }
    // Null without an error means that no item matched; a time-out arrives as an error and was
    // answered as `failed` above.
    if (!value) return {KeychainRead::State::missing, {}};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The bytes belong to `value`, so they are copied before it is released.
    KeychainRead read{KeychainRead::State::found, std::string(bytes, length)};
    secret_value_unref(value);
    return read;
  }

  bool write(std::string_view data) override {
    Deadline deadline(KEYCHAIN_TIMEOUT);
    GError* error = nullptr;
    // The store call takes a C string, and a string_view need not end in a zero byte.
    std::string text(data);
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT,
                                                 "Velmora session", text.c_str(), deadline.get(),
                                                 &error, "service", service_.c_str(), "account",
                                                 std::string(KEYCHAIN_ACCOUNT).c_str(), nullptr);
    if (error) g_error_free(error);
    return stored && !error;
  }

  void remove() override {
    Deadline deadline(KEYCHAIN_TIMEOUT);
    GError* error = nullptr;
    secret_password_clear_sync(schema(), deadline.get(), &error, "service", service_.c_str(),
                               "account", std::string(KEYCHAIN_ACCOUNT).c_str(), nullptr);
    if (error) g_error_free(error);
  }

 private:
  std::string service_;
};

}  // namespace

std::unique_ptr<KeychainEntry> keychain_entry() {
  return std::make_unique<SecretServiceEntry>();
}

}  // namespace velmora::session
