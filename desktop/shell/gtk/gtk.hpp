#pragma once
// The GTK 3 + WebKitGTK 4.1 backend of the shell.

#include <memory>

#include "shell/app.hpp"
#include "shell/backend.hpp"

namespace velmora::shell::gtk {

// A backend for `config` (its application id names the single instance on the session bus;
// at `run` the application's own configuration is used). Any thread; `run` must be called on
// the thread that becomes the main thread.
std::shared_ptr<Backend> make_backend(const AppConfig& config);

}  // namespace velmora::shell::gtk
