#pragma once
// The built-in tray icon: a 44 x 44 RGBA PNG whose alpha channel draws the mark.

#include "shell/types.hpp"

namespace velmora::tray {

shell::Bytes tray_icon();

}  // namespace velmora::tray
