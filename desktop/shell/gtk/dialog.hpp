#pragma once
// The file dialogs of the GTK backend; register them with
// `app.manage<shell::Dialogs>(make_dialogs())`.

#include <memory>

#include "shell/dialog.hpp"

namespace velmora::shell::gtk {

std::shared_ptr<Dialogs> make_dialogs();

}  // namespace velmora::shell::gtk
