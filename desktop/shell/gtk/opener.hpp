#pragma once
// The opener of the GTK backend; register it with `app.manage<shell::Opener>(make_opener())`.

#include <memory>

#include "shell/opener.hpp"

namespace velmora::shell::gtk {

std::shared_ptr<Opener> make_opener();

}  // namespace velmora::shell::gtk
